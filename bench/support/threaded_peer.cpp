#include "threaded_peer.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

void sleepUntil(const timespec &when) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) == EINTR) {
    }
}

timespec after(const timespec &from, double seconds) {
    const long long ns = from.tv_nsec + static_cast<long long>(std::llround(seconds * 1e9));
    return timespec{from.tv_sec + static_cast<time_t>(ns / 1000000000), ns % 1000000000};
}

} // namespace

ThreadedPeer::ThreadedPeer(const QByteArray &reply)
    : ThreadedPeer([reply](const QByteArray &) { return reply; }) {}

ThreadedPeer::ThreadedPeer(Responder responder, double byteSeconds)
    : responder_(std::move(responder)), byteSeconds_(byteSeconds) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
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
    masterFd_ = master;
    thread_ = std::thread([this] { serve(); });
}

ThreadedPeer::~ThreadedPeer() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(stopFds_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {masterFd_, keepSlaveFd_, stopFds_[0], stopFds_[1]})
        if (fd >= 0)
            ::close(fd);
}

void ThreadedPeer::serve() {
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
    if (byteSeconds_ > 0) {
        // The command took its bytes' time to come in; the reply takes its own to go out.
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        sleepUntil(after(now, (body.size() + 2 + reply.size()) * byteSeconds_));
    }
    (void)!::write(masterFd_, reply.constData(), static_cast<size_t>(reply.size()));
    ++answered_;
}
