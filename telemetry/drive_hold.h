#pragma once

#include "command_exchange.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The teacher's hold: a retained message on robot-compass/NAME/hold or robot-compass/all/hold
// holds the robot (any payload; {"by": "NAME"} names who holds), and the empty retained
// message that clears the topic ends it. While held, no command that could move the robot is
// let through (refusal() is the gate every drive source passes); a stop always is. The hold
// lasts while the broker is away: only the broker's word ends it.
class DriveHold : public QObject {
    Q_OBJECT
public:
    enum class Scope { Robot, All }; // NAME/hold, all/hold

    explicit DriveHold(QObject *parent = nullptr);

    // A message on a hold topic: a payload holds, an empty one clears.
    void holdMessage(Scope scope, const QByteArray &payload);
    // A new connection to the broker: it sends again what is retained on the hold topics.
    void connectionStarted();
    // Everything retained that the new connection brings has arrived: a hold it did not
    // bring again was cleared while the broker was away.
    void retainedDone();

    bool held() const { return robot_.on || all_.on; }
    // Who holds (the robot's own hold first); empty when not known or not held.
    QString by() const;
    // "held by NAME over the broker"; empty when not held.
    QString text() const;
    // Empty when a command of kind with body may go to the robot; the hold's words when not:
    // while held, drive commands and console commands other than "s" are refused.
    QString refusal(const QString &body, CommandKind kind) const;

signals:
    // Held, released, or held by someone else now.
    void changed();

private:
    struct Hold {
        bool on = false;
        QString by;
        bool seen = false; // brought by the connection under way
    };
    void set(Hold &hold, bool on, const QString &by);

    Hold robot_, all_;
};
