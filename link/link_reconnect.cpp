#include "link_reconnect.h"

#include "command_exchange.h"

LinkReconnect::LinkReconnect(CommandExchange &exchange, QObject *parent)
    : QObject(parent), exchange_(exchange),
      probe_([](const QString &path) { return DeviceIdentity::of(path); }) {
    retry_.setInterval(kRetryIntervalMs);
    // A few milliseconds either way do not matter here; let the system bunch the wake-ups.
    retry_.setTimerType(Qt::CoarseTimer);
    connect(&retry_, &QTimer::timeout, this, &LinkReconnect::attempt);
}

void LinkReconnect::deviceOpened(const QString &device) {
    seen_ = probe_(device);
    seenAt_ = device;
}

void LinkReconnect::start(const QString &device) {
    device_ = device;
    attempts_ = 0;
    waiting_ = true;
    if (seenAt_ != device)
        seen_.reset(); // never opened here: the first device to open is the one
    if (seen_ && seen_->namedPseudoTerminal) {
        status_ = notReopenedText(device);
        return;
    }
    status_ = waitingText(device);
    retry_.start();
}

void LinkReconnect::cancel() {
    retry_.stop();
    waiting_ = false;
}

QString LinkReconnect::waitingText(const QString &device) {
    return QStringLiteral("Waiting for %1 to come back…").arg(device);
}

QString LinkReconnect::notReopenedText(const QString &device) {
    return QStringLiteral("%1 is not opened again: a pseudo-terminal's number may be another "
                          "program's now. Press Stop")
        .arg(device);
}

QString LinkReconnect::otherAdapterText(const QString &device, const QString &found,
                                        const QString &expected) {
    const QString other = found.isEmpty()
                              ? QStringLiteral("another device (no serial number")
                              : QStringLiteral("another adapter (serial number %1").arg(found);
    return QStringLiteral("%1, not the robot's %2) is at %3: waiting for the robot's adapter…")
        .arg(other, expected, device);
}

void LinkReconnect::setStatus(const QString &text) {
    if (text == status_)
        return;
    status_ = text;
    emit statusChanged(text);
}

void LinkReconnect::attempt() {
    ++attempts_;
    const DeviceIdentity now = probe_(device_);
    // While the device node (or the symlink's target) is missing, an open can only fail:
    // skip it, and with it a failed open in the exchange log every time.
    if (!now.exists) {
        setStatus(waitingText(device_));
        return;
    }
    if (seen_ && seen_->match(now) == DeviceIdentity::Match::OtherAdapter) {
        setStatus(otherAdapterText(device_, now.serialNumber, seen_->serialNumber));
        return;
    }
    if (!exchange_.openPort(device_))
        return;
    retry_.stop();
    waiting_ = false;
    if (!seen_)
        deviceOpened(device_);
    emit reopened();
}
