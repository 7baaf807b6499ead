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
