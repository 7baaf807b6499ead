/*
 * Plays the far end of a serial line on a pseudo-terminal master. Bytes come in through
 * readAvailable(), called by the notifier, by the pace timer or on a change of reading mode, and
 * parse() cuts them into bracketed commands, records and signals each one and passes the
 * responder's answer to reply(). Notifier and timers work only while the event loop runs, which
 * the two wait functions see to.
 */
#include "pty_peer.h"

#include "event_wait.h"

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <termios.h>
#include <unistd.h>

PtyPeer::PtyPeer(QObject *parent) : QObject(parent) {
    masterFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (masterFd_ < 0)
        return;
    if (::grantpt(masterFd_) != 0 || ::unlockpt(masterFd_) != 0) {
        ::close(masterFd_);
        masterFd_ = -1;
        return;
    }
    slavePath_ = QString::fromLocal8Bit(::ptsname(masterFd_));

    // Raw line from the start, so nothing is echoed or translated before the program opens it.
    const int slave = ::open(::ptsname(masterFd_), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }

    notifier_ = new QSocketNotifier(masterFd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PtyPeer::onReadable);
    // With no process holding the slave open the master reads EIO and stays readable;
    // poll gently until the program opens the line again instead of spinning.
    retry_ = new QTimer(this);
    retry_->setInterval(10);
    connect(retry_, &QTimer::timeout, this, [this] {
        // The other reading modes keep the notifier off, so a retry still pending from before must
        // not turn it on.
        if (notifier_)
            notifier_->setEnabled(reading_ == Reading::AtOnce);
        retry_->stop();
    });
    // At line rate the peer takes what the line would have carried since the last look.
    pace_ = new QTimer(this);
    pace_->setInterval(5);
    pace_->setTimerType(Qt::PreciseTimer);
    connect(pace_, &QTimer::timeout, this, &PtyPeer::onPaceTick);
    // Starts as closed, so that the EIO read before the program first opens the line is not
    // counted as a hang-up.
    slaveClosed_ = true;
}

PtyPeer::~PtyPeer() {
    hangUp();
}

void PtyPeer::answerAllWith(const QByteArray &replyBody) {
    setResponder([replyBody](const QByteArray &) { return "<" + replyBody + ">"; });
}

void PtyPeer::setReading(Reading reading) {
    reading_ = reading;
    if (notifier_)
        notifier_->setEnabled(reading == Reading::AtOnce);
    if (reading == Reading::AtLineRate) {
        // Clock and byte count restart together, because each pace tick compares one with the
        // other.
        paceClock_.start();
        pacedBytes_ = 0;
        pace_->start();
    } else {
        pace_->stop();
    }
    if (reading == Reading::AtOnce)
        readAvailable(std::numeric_limits<qint64>::max());
}

void PtyPeer::send(const QByteArray &bytes) {
    if (masterFd_ < 0)
        return;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A partial write goes on where it ended; an error other than EINTR, such as EAGAIN on a full
    // line, ends the send.
    while (left > 0) {
        const ssize_t n = ::write(masterFd_, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= n;
    }
}

void PtyPeer::hangUp() {
    if (masterFd_ < 0)
        return;
    // The notifier goes before the descriptor closes, so it never watches a closed or reused
    // number.
    delete notifier_;
    notifier_ = nullptr;
    ::close(masterFd_);
    masterFd_ = -1;
}

void PtyPeer::clear() {
    received_.clear();
    commands_.clear();
    pending_.clear();
    depth_ = 0;
}

void PtyPeer::onReadable() {
    readAvailable(std::numeric_limits<qint64>::max());
}

void PtyPeer::onPaceTick() {
    // Worked out from the whole time elapsed, so late ticks and rounding do not add up: at 11520
    // bytes/s, 100 ms allow 1152 bytes, and with 1100 already read the budget is 52.
    const qint64 due = paceClock_.elapsed() * readRate_ / 1000;
    const qint64 budget = due - pacedBytes_;
    if (budget <= 0)
        return;
    readAvailable(budget);
}

void PtyPeer::readAvailable(qint64 maxBytes) {
    if (masterFd_ < 0)
        return;
    char buffer[4096];
    while (maxBytes > 0) {
        const ssize_t n = ::read(masterFd_, buffer,
                                 static_cast<size_t>(std::min<qint64>(maxBytes, sizeof buffer)));
        if (n > 0) {
            if (slaveClosed_)
                slaveClosed_ = false;
            maxBytes -= n;
            pacedBytes_ += n;
            parse(QByteArray(buffer, n));
            continue;
        }
        // An idle line carries nothing meanwhile: no credit for the time it stood empty.
        if (reading_ == Reading::AtLineRate)
            pacedBytes_ = paceClock_.elapsed() * readRate_ / 1000;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO) {
            // Only bytes read clear slaveClosed_, so the repeated EIO of later retries counts as
            // one hang-up.
            if (!slaveClosed_) {
                slaveClosed_ = true;
                ++hangUpsSeen_;
                emit lineClosed();
            }
            if (notifier_)
                notifier_->setEnabled(false);
            // At line rate the pace timer goes on polling by itself.
            if (reading_ == Reading::AtOnce)
                retry_->start();
        }
        return;
    }
}

void PtyPeer::parse(const QByteArray &bytes) {
    received_ += bytes;
    // For [[iC0=2]] the first bracket only raises depth_, the second is kept, and the body is
    // complete when depth_ is back at 0. depth_ and pending_ outlive the call, so a command split
    // over two reads is still joined.
    for (const char c : bytes) {
        if (c == '[') {
            if (depth_ > 0)
                pending_ += c;
            ++depth_;
        } else if (c == ']' && depth_ > 0) {
            --depth_;
            if (depth_ == 0) {
                // Copied and cleared before the signal, so a handler that runs the event loop can
                // let new bytes be parsed.
                const QByteArray body = pending_;
                pending_.clear();
                commands_.append(body);
                emit commandReceived(body);
                if (responder_)
                    reply(responder_(body));
            } else {
                pending_ += c;
            }
        } else if (depth_ > 0) {
            pending_ += c;
        }
    }
}

void PtyPeer::reply(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return;
    if (replyDelayMs_ <= 0)
        send(bytes);
    else
        QTimer::singleShot(replyDelayMs_, this, [this, bytes] { send(bytes); });
}

bool PtyPeer::waitForCommands(int count, int timeoutMs) {
    return waitUntil([&] { return commands_.size() >= count; }, timeoutMs);
}

// Counts over the peer's whole life, since clear() leaves hangUpsSeen_ alone.
bool PtyPeer::waitForHangUps(int count, int timeoutMs) {
    return waitUntil([&] { return hangUpsSeen_ >= count; }, timeoutMs);
}
