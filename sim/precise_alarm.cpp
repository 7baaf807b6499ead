/*
 * Wraps a timerfd as a Qt signal: start() arms it, the notifier sees it become readable on expiry,
 * and onReadable() consumes the expiry and emits fired(). A new start() replaces the pending time.
 */
#include "precise_alarm.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

PreciseAlarm::PreciseAlarm(QObject *parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        qFatal("robot-sim: timerfd_create failed");
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PreciseAlarm::onReadable);
}

PreciseAlarm::~PreciseAlarm() {
    // The notifier goes first, so the event loop never watches a closed descriptor.
    delete notifier_;
    ::close(fd_);
}

void PreciseAlarm::start(qint64 delayNs) {
    // A zero it_value would disarm the timer rather than fire it.
    delayNs = qMax<qint64>(delayNs, 1);
    itimerspec spec{};
    // tv_nsec must stay below one second: 1500000000 ns becomes 1 s and 500000000 ns.
    spec.it_value.tv_sec = static_cast<time_t>(delayNs / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(delayNs % 1000000000);
    ::timerfd_settime(fd_, 0, &spec, nullptr);
}

void PreciseAlarm::stop() {
    const itimerspec spec{};
    ::timerfd_settime(fd_, 0, &spec, nullptr);
    // Discards an expiry not yet read, so that none is reported after stop(). The descriptor is
    // non-blocking, so this returns at once when there is none.
    std::uint64_t expirations = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &expirations, sizeof expirations);
}

void PreciseAlarm::onReadable() {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) != sizeof expirations)
        return; // already consumed by stop() or a restart
    emit fired();
}
