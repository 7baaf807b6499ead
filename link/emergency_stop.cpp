#include "emergency_stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// Lock-free, so reading it in a signal handler is safe.
std::atomic<int> stopFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void onExit() {
    EmergencyStop::writeStop();
}

void onFatalSignal(int signalNumber) {
    const int savedErrno = errno;
    EmergencyStop::writeStop();
    errno = savedErrno;
    // SA_RESETHAND put the default action back: the signal now ends the process (and dumps
    // core) as it would have without this handler.
    ::raise(signalNumber);
}

} // namespace

void EmergencyStop::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(onExit);
    for (const int signalNumber : kFatalSignals) {
        struct sigaction action = {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void EmergencyStop::arm(int fd) {
    stopFd.store(fd);
}

void EmergencyStop::disarm(int fd) {
    int expected = fd;
    stopFd.compare_exchange_strong(expected, -1);
}

bool EmergencyStop::armed() {
    return stopFd.load() >= 0;
}

bool EmergencyStop::writeStop() {
    // Taken, so that exit handlers after a fatal signal (or a second signal) do not stop twice.
    const int fd = stopFd.exchange(-1);
    if (fd < 0)
        return false;
    const char *data = kStopFrame;
    size_t left = sizeof kStopFrame - 1;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}
