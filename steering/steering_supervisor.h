#pragma once

#include "automatic_mode.h"
#include "drive_sink.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

namespace steering {

// Runs one automatic mode at a time and keeps it safe. A mode starts only while the run is
// scanning; it steps on each new reading and its drive orders go to the sink when they
// change. It ends, and the robot is stopped ahead of anything queued, when it finishes, when
// end() is called (the operator drove, stopped, the run ended, the line was lost, ...), when
// no reading has come for half a second, or when the bearing has moved against the turn
// commanded for a second. Afterwards nothing is sent until a mode is started again.
class SteeringSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadingTimeoutMs = 500;
    static constexpr double kWrongWaySeconds = 1.0;
    static constexpr double kWrongWayDegrees = 5.0;

    // scanning: whether the run is on and scanning now.
    SteeringSupervisor(DriveSink &sink, std::function<bool()> scanning, QObject *parent = nullptr);

    // Starts mode in place of any other (which ends first). False, with why, when the run is
    // not scanning.
    bool start(std::unique_ptr<AutomaticMode> mode, QString *why = nullptr);
    // A new reading: the steering heading (degrees) at time t (seconds, monotonic).
    void reading(double heading, double t);
    // Ends the mode, if one runs, and stops the robot; reason says why, in words. Without
    // sendStop nothing is sent: for when the link's own closing stops the robot first, or
    // the line is gone.
    void end(const QString &reason, bool sendStop = true);

    bool active() const { return mode_ != nullptr; }
    // The wheel speeds the running mode last ordered (none: stopped).
    DriveOrder sentOrder() const { return mode_ && sentAny_ ? sent_ : DriveOrder{}; }
    AutomaticMode *mode() const { return mode_.get(); }
    // The mode that ended last, for its results (corner errors, the fit), or nullptr.
    AutomaticMode *lastMode() const { return last_.get(); }
    // The state in words: the mode's, or how the last one ended.
    QString stateText() const;

signals:
    void stateChanged();
    // A mode started; what it does, in words.
    void started(const QString &what);
    // A mode ended: finished on its own (completed true) or stopped (completed false).
    void ended(const QString &outcome, bool completed);

private:
    bool runsAway(double heading, double t);
    void finish(const QString &text, bool completed, bool sendStop = true);

    DriveSink &sink_;
    std::function<bool()> scanning_;
    std::unique_ptr<AutomaticMode> mode_;
    std::unique_ptr<AutomaticMode> last_;
    QTimer watchdog_;
    QString lastText_ = QStringLiteral("idle");
    DriveOrder sent_;
    bool sentAny_ = false;
    // The bearing since the commanded turn direction last changed.
    struct Point {
        double t, unwrapped;
    };
    std::deque<Point> stretch_;
    int direction_ = 0;
    double unwrapped_ = 0, lastHeading_ = 0;
    bool haveHeading_ = false;
};

} // namespace steering
