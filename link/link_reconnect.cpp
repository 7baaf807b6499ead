#include "link_reconnect.h"

#include "command_exchange.h"

#include <QFileInfo>

LinkReconnect::LinkReconnect(CommandExchange &exchange, QObject *parent)
    : QObject(parent), exchange_(exchange) {
    retry_.setInterval(kRetryIntervalMs);
    // A few milliseconds either way do not matter here; let the system bunch the wake-ups.
    retry_.setTimerType(Qt::CoarseTimer);
    connect(&retry_, &QTimer::timeout, this, &LinkReconnect::attempt);
}

void LinkReconnect::start(const QString &device) {
    device_ = device;
    attempts_ = 0;
    retry_.start();
}

void LinkReconnect::cancel() {
    retry_.stop();
}

QString LinkReconnect::waitingText(const QString &device) {
    return QStringLiteral("Waiting for %1 to come back…").arg(device);
}

void LinkReconnect::attempt() {
    ++attempts_;
    // While the device node (or the symlink's target) is missing, an open can only fail:
    // skip it, and with it the lock file and a failed open in the exchange log every time.
    if (!QFileInfo::exists(device_))
        return;
    if (!exchange_.openPort(device_))
        return;
    retry_.stop();
    emit reopened();
}
