#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <limits>
#include <optional>

// Driving from the broker's drive topic, with the drive pad's safety.
//
// A message is one JSON object: {"left": L, "right": R} (whole wheel speeds from -25 to 25,
// the speed panel's largest), {"stop": true}, or {"linear": v, "angular": w} (each from -1 to
// 1: v in parts of the move speed, forward positive; w in parts of the turn speed,
// anticlockwise (to the left) positive; left = v*move - w*turn, right = v*move + w*turn,
// both scaled down together when one would pass 25, then rounded). An optional "client"
// text names the sender, for the status line and the event topic; MQTT 3.1.1 does not tell
// a subscriber who published, and the broker's ACL decides who may publish here at all.
//
// Nothing drives on a message older than the deadman time: a drive command carries "time",
// when it was sent (milliseconds since 1970 UTC, or ISO 8601 text), and is refused when that
// is more than the deadman time away from this computer's clock, or missing; a retained
// message (left on the topic) never drives. Of the messages that one read of the broker
// brought, only the newest drive command counts, and a stop overtakes every drive command sent
// before it arrived, from any client. A key named twice is refused.
//
// Each drive command lasts the deadman time: without a new one the robot is sent "s", once,
// and nothing more follows from the remote side. Local control (the drive pad, its keys)
// takes the robot back and locks the remote side out until allow() is called again (the
// "Remote" switch). A stop is always taken while the link is open: stopping is never unsafe.
class RemoteDrive : public QObject {
    Q_OBJECT
public:
    struct Speeds {
        double move = 10; // the drive pad's "Go" speed
        double turn = 4;  // its "Left" and "Right" speed
    };
    struct Command {
        bool stop = false;
        int left = 0, right = 0; // when not stop
        QString client;
        std::optional<qint64> timeMs; // "time": when it was sent, ms since 1970 UTC
        QString body() const;         // the robot's command: "s" or "=L,R"
    };
    static constexpr int kMaxWheel = 25;
    static constexpr int kDefaultDeadmanMs = 500;

    // Hands a command to the robot; false, with why in words, when it cannot be sent (the
    // link is not open, the robot is held).
    using Sink = std::function<bool(const Command &command, QString *why)>;
    // The wall clock, milliseconds since 1970 UTC.
    using Clock = std::function<qint64()>;

    RemoteDrive(Sink sink, std::function<Speeds()> speeds, int deadmanMs = kDefaultDeadmanMs,
                QObject *parent = nullptr);
    void setClock(Clock clock) { clock_ = std::move(clock); }

    struct Message {
        QByteArray payload;
        bool retained = false;
    };
    // The messages from the drive topic that one read brought, in order.
    void handleMessages(const QList<Message> &messages);
    void handleMessage(const QByteArray &payload, bool retained = false) {
        handleMessages({Message{payload, retained}});
    }
    // The robot was stopped from elsewhere (a stop over the broker): the command in force
    // ends without a further "s", and drive commands sent before now are not taken.
    void stopped();
    // Non-empty: drive commands are refused for this reason (another program under the same
    // name); empty: taken again. Stops are always taken.
    void setBlocked(const QString &why) { blocked_ = why; }
    // The operator drove (or stopped) the robot here: the remote side is locked out.
    void localControlTaken();
    // The "Remote" switch: allow the remote side again, or lock it out.
    void setAllowed(bool allowed);
    bool allowed() const { return allowed_; }
    // A remote drive command is in force (its deadman is running).
    bool remoteDriving() const { return deadman_.isActive(); }
    // Who drives: "local", "remote: CLIENT", or that remote driving is locked out.
    QString driverText() const;
    int deadmanMs() const { return deadmanMs_; }

    // Reads a message; nothing, with the reason in words, when it is malformed or out of range.
    static std::optional<Command> parse(const QByteArray &payload, const Speeds &speeds,
                                        QString *why);

signals:
    void changed();
    // For the event topic: a word for what, a text in words.
    void happened(const QString &what, const QString &text);

private:
    void onDeadman();
    // Empty when a drive command is fresh enough to drive; why not in words when not.
    QString staleness(const Command &command, qint64 nowMs) const;
    void take(const Command &command, qint64 nowMs);

    Sink sink_;
    std::function<Speeds()> speeds_;
    QTimer deadman_;
    int deadmanMs_;
    bool allowed_ = true;
    QString driver_; // the client of the command in force
    Clock clock_;
    qint64 lastStopMs_ = std::numeric_limits<qint64>::min(); // by clock_
    QString blocked_;
};
