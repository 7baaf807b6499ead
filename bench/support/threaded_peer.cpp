/*
 * Plays a robot on a pseudo-terminal from a thread of its own. The constructor opens the terminal
 * and starts serve(), which collects bracketed commands and passes each body to answer(); that
 * calls the responder, waits if a line speed is set, and writes the reply. The counter is atomic
 * and the lateness list is behind a mutex, as both are read from other threads. The destructor
 * stops the thread through a pipe.
 */
#include "threaded_peer.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long before its moment a timed reply's sleep ends; the rest is spun. Waking from a
// sleep takes 20 to 40 us on this kind of machine.
constexpr double kSpinSeconds = 100e-6;

double seconds(const timespec &t) {
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Carries whole seconds out of the nanoseconds: 900 ms plus 0.2 s becomes one more second and 100
// ms.
timespec after(const timespec &from, double seconds) {
    const long long ns = from.tv_nsec + static_cast<long long>(std::llround(seconds * 1e9));
    return timespec{from.tv_sec + static_cast<time_t>(ns / 1000000000), ns % 1000000000};
}

// Returns how late it ended, seconds.
double waitUntil(const timespec &when) {
    const timespec wake = after(when, -kSpinSeconds);
    // The wake-up time is absolute, so repeating the call after a signal does not lengthen the
    // sleep.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    const double target = seconds(when);
    timespec now{};
    // Reads the clock at least once, so a moment already past still yields its true lateness.
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while (seconds(now) < target);
    return seconds(now) - target;
}

} // namespace

ThreadedPeer::ThreadedPeer(const QByteArray &reply)
    : ThreadedPeer([reply](const QByteArray &) { return reply; }) {}

ThreadedPeer::ThreadedPeer(Responder responder, double byteSeconds)
    : responder_(std::move(responder)), byteSeconds_(byteSeconds) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // Any failure here leaves masterFd_ at -1 and no thread running, which is what isValid()
    // reports.
    if (master < 0)
        return;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::pipe(stopFds_) != 0) {
        ::close(master);
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(master));
    keepSlaveFd_ = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (keepSlaveFd_ < 0) {
        ::close(master);
        return;
    }
    termios tio{};
    if (::tcgetattr(keepSlaveFd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(keepSlaveFd_, TCSANOW, &tio);
    }
    // Set before the thread starts, because serve() uses it at once.
    masterFd_ = master;
    thread_ = std::thread([this] { serve(); });
}

ThreadedPeer::~ThreadedPeer() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(stopFds_[1], &stop, 1);
        // The thread must have ended before the descriptors it polls are closed.
        thread_.join();
    }
    for (const int fd : {masterFd_, keepSlaveFd_, stopFds_[0], stopFds_[1]})
        if (fd >= 0)
            ::close(fd);
}

double ThreadedPeer::cpuSeconds() const {
    clockid_t clock{};
    timespec used{};
    if (!thread_.joinable() ||
        pthread_getcpuclockid(const_cast<std::thread &>(thread_).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &used) != 0)
        return 0;
    return seconds(used);
}

std::vector<double> ThreadedPeer::lateness() const {
    const std::lock_guard<std::mutex> hold(latenessLock_);
    return lateness_;
}

void ThreadedPeer::serve() {
    // A thread's sleeps end up to its timer slack late, 50 us by default: far too coarse for
    // a line whose bytes take 87 us each.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    // Depth and body live outside the loop, so a command split over several reads is still put
    // together.
    int depth = 0;
    QByteArray body;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{masterFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            // The depth changes inside the conditions, for inner brackets too. "[[iC0?6]]"
            // therefore gives the body "[iC0?6]": the outermost pair is dropped, the inner one
            // kept. Bytes outside brackets are ignored.
            if (c == '[' && depth++ == 0) {
                body.clear();
                continue;
            }
            if (c == ']' && depth > 0 && --depth == 0) {
                answer(body);
                continue;
            }
            if (depth > 0)
                body += c;
        }
    }
}

void ThreadedPeer::answer(const QByteArray &body) {
    const QByteArray reply = responder_(body);
    if (reply.isEmpty())
        return;
    // Negative means the reply was not timed and adds nothing to the lateness list.
    double late = -1;
    if (byteSeconds_ > 0) {
        // The command took its bytes' time to come in; the reply takes its own to go out.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The 2 stands for the outer brackets missing from the body. A body of 7 bytes and a reply
        // of 20 make 29 bytes, about 2.5 ms at 87 us each.
        late = waitUntil(after(now, (body.size() + 2 + reply.size()) * byteSeconds_));
    }
    (void)!::write(masterFd_, reply.constData(), static_cast<size_t>(reply.size()));
    ++answered_;
    if (late >= 0) {
        const std::lock_guard<std::mutex> hold(latenessLock_);
        lateness_.push_back(late);
    }
}
