/*
 * Runs the simulator's end of a pseudo-terminal on the event loop. open() creates the pair and the
 * notifiers; from then on host bytes leave through received(), and write() queues bytes that
 * flush() passes on as fast as the kernel takes them. An inotify watch on the slave reports the
 * host's close, which is emitted as hostClosed() after the bytes still waiting have been read.
 */
#include "pty_endpoint.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

PtyEndpoint::PtyEndpoint(QObject *parent) : QObject(parent) {}

PtyEndpoint::~PtyEndpoint() {
    // Notifiers are deleted before their descriptors are closed. With the watch gone first,
    // closing our own slave is not reported as a host's close.
    delete readNotifier_;
    delete writeNotifier_;
    delete watchNotifier_;
    if (watchFd_ >= 0)
        ::close(watchFd_);
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (masterFd_ >= 0)
        ::close(masterFd_);
}

// A failure returns midway and leaves what was opened to the destructor. The other methods need a
// successful open(), as they use the notifiers made here.
bool PtyEndpoint::open(QString *error) {
    const auto fail = [&](const char *what) {
        *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                              QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    // Non-blocking, because onReadable() and flush() loop until the kernel reports EAGAIN; a
    // blocking master would hang the event loop there.
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (masterFd_ < 0)
        return fail("posix_openpt");
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0)
        return fail("grantpt/unlockpt");
    const char *name = ::ptsname(masterFd_);
    if (!name)
        return fail("ptsname");
    slavePath_ = QString::fromLocal8Bit(name);

    // Holding the slave open keeps the master from reading EIO while no host has the line
    // open, so the host can close and reopen it as often as it likes.
    slaveFd_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveFd_ < 0)
        return fail("open slave");
    // Raw mode turns off echo, line buffering and character translation. With echo on, the
    // terminal would send our own replies back to us as if the host had written them.
    termios tio{};
    if (::tcgetattr(slaveFd_, &tio) != 0)
        return fail("tcgetattr");
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B115200);
    ::cfsetospeed(&tio, B115200);
    if (::tcsetattr(slaveFd_, TCSANOW, &tio) != 0)
        return fail("tcsetattr");

    readNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyEndpoint::onReadable);
    writeNotifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Write, this);
    // A terminal with room is writable all the time, so this notifier is on only while flush() has
    // a backlog; otherwise it would fire without pause.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyEndpoint::onWritable);
    readRetry_ = new QTimer(this);
    readRetry_->setSingleShot(true);
    readRetry_->setInterval(50);
    connect(readRetry_, &QTimer::timeout, this, [this] { readNotifier_->setEnabled(true); });

    // Holding the slave also hides the host's close from the master. The file system still
    // tells it: the host's close of the terminal (under any name) is an event on its inode.
    watchFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0)
        return fail("inotify_init1");
    // Added after our own open of the slave, and asking for closes only, so opening the line
    // triggers nothing.
    if (::inotify_add_watch(watchFd_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return fail("inotify_add_watch");
    watchNotifier_ = new QSocketNotifier(watchFd_, QSocketNotifier::Read, this);
    connect(watchNotifier_, &QSocketNotifier::activated, this, &PtyEndpoint::onOpenOrClose);
    return true;
}

void PtyEndpoint::onOpenOrClose() {
    // The buffer is read as inotify_event structures below and needs their alignment.
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(watchFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Several closes read in one go are reported as a single hostClosed().
            closed = closed || (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0;
            // Events vary in size: len bytes of name follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (!closed)
        return;
    // What the host wrote before it closed comes first.
    onReadable();
    emit hostClosed();
}

// Reads until the master is empty, emitting one received() per chunk of up to 4096 bytes, so a
// command may arrive split over several. Also called directly on a host's close, when there may be
// nothing to read.
void PtyEndpoint::onReadable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n > 0) {
            emit received(QByteArray(buffer, static_cast<qsizetype>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // Should not happen while we hold the slave; back off instead of spinning.
            readNotifier_->setEnabled(false);
            readRetry_->start();
        }
        return;
    }
}

// New bytes always join the end of the backlog, so they cannot overtake bytes still waiting.
void PtyEndpoint::write(const QByteArray &bytes) {
    backlog_ += bytes;
    flush();
}

void PtyEndpoint::onWritable() {
    flush();
}

void PtyEndpoint::flush() {
    while (!backlog_.isEmpty()) {
        const ssize_t n =
            ::write(masterFd_, backlog_.constData(), static_cast<size_t>(backlog_.size()));
        if (n > 0) {
            // The kernel may take only part; the rest stays at the front for the next round.
            backlog_.remove(0, static_cast<qsizetype>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    // If the kernel's buffer is full, onWritable() resumes here once there is room; an empty
    // backlog switches the notifier off again.
    writeNotifier_->setEnabled(!backlog_.isEmpty());
}
