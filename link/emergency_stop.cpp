#include "emergency_stop.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace {

// Lock-free, so reading it in a signal handler is safe.
std::atomic<int> stopFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> openBracketCount{0};

// How long the stop may wait for a full line to take it, in all: the polls below, each up
// to kPollMs. A real UART drains its whole buffer in about half a second.
constexpr int kPollMs = 50;
constexpr int kPolls = 10;

// Writes all of data, waiting for room on a full (non-blocking) descriptor while polls are
// left. Async-signal-safe: write(2) and poll(2) only.
bool writeWhole(int fd, const char *data, size_t size, int &pollsLeft) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pollsLeft > 0) {
            --pollsLeft;
            pollfd room{fd, POLLOUT, 0};
            ::poll(&room, 1, kPollMs);
            continue;
        }
        return false;
    }
    return true;
}

// The signals whose default action ends the process because something went wrong inside it
// (a fault, a failed check, a resource limit): the robot gets "[s]" at once, as nothing can
// be trusted to run the closing sequence. SIGXCPU warns that the CPU time limit is reached:
// SIGKILL follows at the hard limit, possibly within the second. SIGTRAP and SIGSYS come
// from a breakpoint or a forbidden system call outside a debugger; SIGSTKFLT is unused by
// the kernel and, if sent, named as a fault.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGILL,  SIGFPE,   SIGABRT,
                                 SIGSYS,  SIGTRAP, SIGXCPU, SIGSTKFLT};

// What each fatal signal did before install(), to hand the signal on to it.
struct sigaction previousActions[NSIG];

// The window thread's alternate stack: the handler's few system calls, with room to spare
// for the kernel's signal frame (several KB with AVX-512 state).
alignas(16) char alternateStack[64 * 1024];

void onExit() {
    EmergencyStop::writeStop();
}

bool isHandler(const struct sigaction &action) {
    if (action.sa_flags & SA_SIGINFO)
        return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *context) {
    const int savedErrno = errno;
    EmergencyStop::writeStop();
    errno = savedErrno;
    const struct sigaction &previous = previousActions[signalNumber];
    if (isHandler(previous)) {
        // Put back as it was, then run it: a sanitizer reports the fault and ends the
        // process its own way.
        ::sigaction(signalNumber, &previous, nullptr);
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(signalNumber, info, context);
        else
            previous.sa_handler(signalNumber);
    }
    EmergencyStop::endBySignal(signalNumber);
}

// A stack overflow's SIGSEGV can only be handled on another stack. One that is already set
// (AddressSanitizer sets its own) is kept.
void installAlternateStack() {
    stack_t current = {};
    if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
}

} // namespace

void EmergencyStop::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(onExit);
    installAlternateStack();
    for (const int signalNumber : kFatalSignals) {
        struct sigaction action = {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND: a fault inside the handler ends the process by the default action.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER;
        ::sigaction(signalNumber, &action, &previousActions[signalNumber]);
    }
}

void EmergencyStop::endBySignal(int signalNumber) {
    writeStop();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(signalNumber, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    // Only a signal whose default is to be ignored gets here.
    ::_exit(128 + signalNumber);
}

void EmergencyStop::arm(int fd) {
    openBracketCount.store(0);
    stopFd.store(fd);
}

void EmergencyStop::disarm(int fd) {
    int expected = fd;
    if (stopFd.compare_exchange_strong(expected, -1))
        openBracketCount.store(0);
}

void EmergencyStop::setOpenBrackets(int count) {
    openBracketCount.store(count > 0 ? count : 0);
}

int EmergencyStop::openBrackets() {
    return openBracketCount.load();
}

bool EmergencyStop::armed() {
    return stopFd.load() >= 0;
}

bool EmergencyStop::writeStop() {
    // Taken, so that exit handlers after a fatal signal (or a second signal) do not stop twice.
    const int fd = stopFd.exchange(-1);
    if (fd < 0)
        return false;
    int pollsLeft = kPolls;
    // A "[s]" inside an unfinished frame would be taken as part of it: close that first.
    static constexpr char kClosing[] = "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]";
    for (int open = openBracketCount.load(); open > 0;) {
        const int count = open < int(sizeof kClosing - 1) ? open : int(sizeof kClosing - 1);
        if (!writeWhole(fd, kClosing, static_cast<size_t>(count), pollsLeft))
            return false;
        open -= count;
    }
    return writeWhole(fd, kStopFrame, sizeof kStopFrame - 1, pollsLeft);
}
