#pragma once

#include "fleet_topics.h"

#include <QObject>
#include <QString>

// What the broker lets this view send, command by command, as its answers have shown (an
// MQTT 5 broker answers a refused publish at QoS 1 with its reason). Unknown until the first
// answer: the buttons then stay usable, and a refusal turns them off with the reason.
class FleetRights : public QObject {
    Q_OBJECT
public:
    enum class Right { Unknown, Allowed, Refused };

    using QObject::QObject;

    Right right(fleet_topics::Command command) const { return rights_[index(command)].right; }
    bool mayTry(fleet_topics::Command command) const { return right(command) != Right::Refused; }
    // Why the buttons of the command are off, in words ("the broker refuses: not authorised");
    // empty when they are on.
    QString why(fleet_topics::Command command) const;

    // The broker's answer to a command sent: a reason code below 0x80 took it, others refuse.
    void answered(fleet_topics::Command command, int reasonCode, const QString &reason);
    // A new connection: the rights may have changed with the broker's configuration.
    void reset();

signals:
    void changed();

private:
    struct State {
        Right right = Right::Unknown;
        QString reason;
    };
    static int index(fleet_topics::Command command) { return static_cast<int>(command); }
    State rights_[3];
};
