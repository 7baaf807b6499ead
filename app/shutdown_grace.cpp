/*
 * Gives a termination request a limited time, after which a watchdog thread ends the process.
 * request() stores the signal in pendingSignal and posts wake; watch() then waits until cancel()
 * clears the number or the deadline passes.
 */
#include "shutdown_grace.h"

#include "emergency_stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <semaphore.h>

namespace {

// The signal of the pending request, 0 if none. Lock-free, for the signal handlers.
std::atomic<int> pendingSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Posted when a request begins or is cancelled; sem_post is async-signal-safe.
sem_t wake;
// True once wake is initialised and the thread exists; until then nothing may post to wake, and a
// request is stored without a time limit.
std::atomic<bool> watching{false};

timespec deadlineFromNow(int ms) {
    timespec t = {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // Carries into the seconds, as the wait refuses a tv_nsec of 1000000000 or more: 700000000
    // plus 500 ms gives one second more and 200000000.
    if (t.tv_nsec >= 1000000000L) {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

void *watch(void *) {
    for (;;) {
        while (::sem_wait(&wake) != 0) {
        }
        if (pendingSignal.load() == 0)
            continue; // a cancel
        const timespec deadline = deadlineFromNow(ShutdownGrace::kGraceMs);
        bool timedOut = false;
        while (pendingSignal.load() != 0) {
            // The deadline is absolute, so waiting again after a wake-up doesn't lengthen the
            // grace.
            if (::sem_clockwait(&wake, CLOCK_MONOTONIC, &deadline) == 0)
                continue;         // woken: see whether it was a cancel
            if (errno != EINTR) { // ETIMEDOUT
                timedOut = true;
                break;
            }
        }
        // Read once more: a cancel that came just as the time ran out leaves 0, and the process
        // lives on.
        const int signalNumber = pendingSignal.load();
        if (timedOut && signalNumber != 0)
            EmergencyStop::endBySignal(signalNumber);
    }
    return nullptr;
}

} // namespace

bool ShutdownGrace::start() {
    static bool started = false;
    if (started)
        return true;
    if (::sem_init(&wake, 0, 0) != 0)
        return false;
    // The thread inherits this mask: no handler ever runs on it.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    ::pthread_attr_init(&attributes);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    started = ::pthread_create(&thread, &attributes, watch, nullptr) == 0;
    ::pthread_attr_destroy(&attributes);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started)
        ::pthread_setname_np(thread, "shutdown-grace");
    watching.store(started);
    return started;
}

bool ShutdownGrace::request(int signalNumber) {
    int none = 0;
    // Succeeds only from 0, so the first signal's number stays and a later one gets false.
    if (!pendingSignal.compare_exchange_strong(none, signalNumber))
        return false;
    if (watching.load())
        ::sem_post(&wake);
    return true;
}

void ShutdownGrace::cancel() {
    if (pendingSignal.exchange(0) != 0 && watching.load())
        ::sem_post(&wake);
}
