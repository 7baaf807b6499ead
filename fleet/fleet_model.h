#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// One robot as the room's view knows it from its messages.
struct RobotState {
    QString name;
    bool online = false;           // its status says "online"; its last will says otherwise
    std::optional<double> bearing; // the last reading's, degrees clockwise from north
    QString link;                  // the link's state in words
    std::optional<double> scansPerS;
    std::optional<double> readingShare; // of the last second's scans, 0 to 1
    QString verdict;                    // the calibration's, "good", "coverage-too-low", ...
    QString driver;                     // "local", "remote: desk-3", "steering"
    QString automatic;                  // the automatic mode that runs, in words; empty: none
    bool held = false;                  // its own hold topic holds it
    QString heldBy;                     // who says so, when the hold names them
    qint64 lastHeardMs = -1;            // on the view's clock
};

// Every robot on the broker, from the messages under robot-compass/: a robot appears with its
// first status or reading and stays (greyed once offline). Sorted by name. Free of widgets
// and of the broker: messages come in through handleMessage(), time from a clock.
class FleetModel : public QObject {
    Q_OBJECT
public:
    // A robot not heard from for this long while online is silent: its program or its
    // connection hangs, or the broker lost it before the keep-alive says so.
    static constexpr qint64 kSilentMs = 5000;

    // clock: milliseconds on a monotonic clock (a test's own).
    explicit FleetModel(std::function<qint64()> clock, QObject *parent = nullptr);

    void handleMessage(const QString &topic, const QByteArray &payload);

    const QList<RobotState> &robots() const { return robots_; }
    int indexOf(const QString &name) const;
    // The hold on robot-compass/all/hold: every robot is held.
    bool allHeld() const { return allHeld_; }
    QString allHeldBy() const { return allHeldBy_; }
    qint64 now() const { return clock_(); }

    // Online and silent for kSilentMs.
    bool silent(const RobotState &robot) const;
    // When it was last heard, in words: "just now", "12 s ago", "3 min ago", "2 h ago".
    QString heardText(const RobotState &robot) const;

signals:
    // A robot was inserted at index (the ones after it moved one on).
    void robotAdded(int index);
    void robotChanged(int index);
    void allHoldChanged();

private:
    int robotFor(const QString &name);
    void readStatus(RobotState &robot, const QByteArray &payload);

    std::function<qint64()> clock_;
    QList<RobotState> robots_;
    // Holds of robots not yet seen, for when they appear.
    QHash<QString, QByteArray> pendingHolds_;
    bool allHeld_ = false;
    QString allHeldBy_;
};
