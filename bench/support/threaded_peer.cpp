#include "instant_peer.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

InstantPeer::InstantPeer(QByteArray reply) : reply_(std::move(reply)) {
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

InstantPeer::~InstantPeer() {
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!::write(stopFds_[1], &stop, 1);
        thread_.join();
    }
    for (const int fd : {masterFd_, keepSlaveFd_, stopFds_[0], stopFds_[1]})
        if (fd >= 0)
            ::close(fd);
}

void InstantPeer::serve() {
    int depth = 0;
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
            if (buffer[i] == '[') {
                ++depth;
            } else if (buffer[i] == ']' && depth > 0 && --depth == 0) {
                (void)!::write(masterFd_, reply_.constData(), static_cast<size_t>(reply_.size()));
                ++answered_;
            }
        }
    }
}
