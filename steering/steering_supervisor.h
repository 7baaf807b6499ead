#pragma once

#include "automatic_mode.h"
#include "drive_sink.h"
#include "drive_watch.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace steering {

// Runs one automatic mode at a time and keeps it safe: every mode's drive passes here. A mode
// starts only while the run is scanning; it steps on each new reading and its drive orders go
// to the sink when they change. It ends, and the robot is stopped ahead of anything queued,
// when it finishes, when end() is called (the operator drove, stopped, the run ended, the
// line was lost, a window closed, ...), when no reading has come for half a second, and on
// every rule of DriveWatch (a frozen or jumping compass, a bearing that runs against the
// turn). Afterwards nothing is sent until a mode is started again. A step may ask for the
// wheels to stop a set time after it, before the next reading (a push shorter than a scan).
class SteeringSupervisor : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadingTimeoutMs = 500;
    static constexpr double kWrongWaySeconds = DriveWatch::kWrongWaySeconds;
    static constexpr double kWrongWayDegrees = DriveWatch::kWrongWayDegrees;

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

    // How the robot moves, for the rules: the configured values until it has been measured.
    void setMotion(const RobotMotion &motion) { watch_.setMotion(motion); }
    const RobotMotion &motion() const { return watch_.motion(); }

signals:
    void stateChanged();
    // A mode started; what it does, in words.
    void started(const QString &what);
    // A mode ended: finished on its own (completed true) or stopped (completed false).
    void ended(const QString &outcome, bool completed);
    // A mode was ended by a rule of its own here (no reading, a frozen or jumping compass, a
    // bearing the wrong way), not by anyone's command: why, in words.
    void faulted(const QString &why);

private:
    void fault(const QString &why);
    void finish(const QString &text, bool completed, bool sendStop = true);

    DriveSink &sink_;
    std::function<bool()> scanning_;
    std::unique_ptr<AutomaticMode> mode_;
    std::unique_ptr<AutomaticMode> last_;
    QTimer watchdog_;
    // A step's stopAfter: the wheels stopped between two readings.
    QTimer timedStop_;
    double readingT_ = 0;
    QElapsedTimer sinceReading_;
    QString lastText_ = QStringLiteral("idle");
    DriveOrder sent_;
    bool sentAny_ = false;
    DriveWatch watch_;
};

} // namespace steering
