/*
 * Keeps two independent holds, the robot's own and the one for all; either is enough to hold the
 * robot. Messages set them one at a time, and after a reconnection retainedDone() drops those
 * whose seen mark connectionStarted() cleared and no message set again.
 */
#include "drive_hold.h"

#include "broker_orders.h"

DriveHold::DriveHold(QObject *parent) : QObject(parent) {}

void DriveHold::holdMessage(Scope scope, const QByteArray &payload) {
    Hold &hold = scope == Scope::Robot ? robot_ : all_;
    hold.seen = true;
    set(hold, !payload.isEmpty(), broker_orders::senderName(payload));
}

void DriveHold::connectionStarted() {
    robot_.seen = all_.seen = false;
}

void DriveHold::retainedDone() {
    for (Hold *hold : {&robot_, &all_})
        if (!hold->seen && hold->on)
            set(*hold, false, QString());
}

void DriveHold::set(Hold &hold, bool on, const QString &by) {
    const QString before = text();
    hold.on = on;
    hold.by = on ? by : QString();
    // Judged by the words: when the hold for all ends beneath the robot's own, nothing changes for
    // a listener.
    if (text() != before)
        emit changed();
}

QString DriveHold::by() const {
    return robot_.on ? robot_.by : all_.by;
}

QString DriveHold::text() const {
    return held() ? broker_orders::heldText(by()) : QString();
}

QString DriveHold::refusal(const QString &body, CommandKind kind) const {
    if (!held())
        return QString();
    switch (kind) {
    case CommandKind::Drive:
        return text();
    case CommandKind::Console:
        // What a typed command does to the wheels is the robot's business: only a stop goes.
        return body.trimmed() == QLatin1String("s") ? QString() : text();
    case CommandKind::Stop:
    case CommandKind::Link:
    case CommandKind::Closing:
    case CommandKind::Scan:
        return QString();
    }
    // A kind the switch does not list is refused while held.
    return text();
}
