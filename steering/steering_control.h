#pragma once

#include "automatic_mode.h"
#include "calibration_report.h"
#include "drive_sink.h"
#include "heading_hold.h"
#include "motor_shift.h"
#include "motor_test.h"
#include "robot_learner.h"
#include "steering_supervisor.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"

#include <QElapsedTimer>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>

namespace steering {

// What the steering needs from the rest of the program, as calls.
struct SteeringHooks {
    std::function<void(int left, int right)> drive; // "=L,R" through the drive pad's path
    std::function<void()> stop;                     // "s", ahead of anything queued
    std::function<bool()> scanning;                 // a run is on and scanning
    std::function<DriveLimits()> limits;            // the drive pad's speeds
    std::function<double()> scanSeconds;            // the scan period now
    std::function<calib::Report()> judge;           // the calibration's figures now
    // Whether the bearing is corrected at all: offsets other than zero, or soft iron on.
    std::function<bool()> calibrated;
};

// The steering's part of the program, without widgets: the heading that steers (the
// corrected vector's bearing plus the declination), the operator's steering commands and
// what the drive pad does to them, and the last 30 s of heading and target for the plot.
class SteeringControl : public QObject, private DriveSink {
    Q_OBJECT
public:
    static constexpr double kTraceSeconds = 30;
    enum class Operator { Go, Back, Turn, Stop }; // the drive pad's buttons and keys

    explicit SteeringControl(SteeringHooks hooks, QObject *parent = nullptr);

    // After each scan that took a reading: bearing of the corrected vector, and the vector.
    // With "Subtract the motors' field" on and a motor test's field known, the heading
    // that steers is the vector's bearing without the shift the wheels ordered now add.
    void readingTaken(double bearing, std::optional<Field> field = std::nullopt);
    // The heading that steers for a reading of this bearing and vector: what readingTaken()
    // makes of it, at the wheel speeds ordered now.
    double steeringHeading(double bearing, std::optional<Field> field = std::nullopt) const;
    // The steering heading at the last reading (bearing plus declination, 0 .. 360).
    std::optional<double> heading() const { return heading_; }
    double declination() const { return declination_; }
    void setDeclination(double degrees);
    bool calibrated() const { return hooks_.calibrated && hooks_.calibrated(); }

    // The operator's commands. False, with why, when nothing started.
    bool turnTo(double target, QString *why = nullptr);
    bool turnBy(double degrees, QString *why = nullptr);
    bool driveSquare(double sideSeconds, bool turnRight, QString *why = nullptr);
    bool calibrateByTurning(int turnSpeed = 0, QString *why = nullptr);
    // Runs the wheels forward and back at a few speeds (the robot lifted off the ground).
    bool motorTest(QString *why = nullptr, const MotorTestSettings &settings = {});
    // The motors' field the last motor test measured, if it could.
    const std::optional<MotorField> &motorField() const { return motorField_; }
    void setSubtractMotorField(bool on) { subtract_ = on; }
    bool subtractMotorField() const { return subtract_; }
    // "Learn the robot": how it turns, starts, lags, coasts, and what its motors do to the
    // field. Done by itself before the first turn, hold or square while nothing is learned
    // (unless switched off with setLearnFirst(false)).
    bool learn(QString *why = nullptr);
    const std::optional<LearnedRobot> &learned() const { return learned_; }
    // Loaded with a calibration, or none ("Forget").
    void setLearned(const std::optional<LearnedRobot> &learned);
    void forget() { setLearned(std::nullopt); }
    void setLearnFirst(bool on) { learnFirst_ = on; }
    bool learnFirst() const { return learnFirst_; }
    // The turn's and the hold's settings now: from what was learned, or the defaults and what
    // the turns before measured.
    TurnSettings turnSettings() const { return learnedTurn(); }
    HoldSettings holdSettings(bool forward = true) const;

    // The field the learned motors add now, at the wheel speeds the modes ordered (their lag
    // included), in the corrected vector's frame; none while nothing is learned.
    std::optional<Field> motorShiftNow() const;

    void setHoldHeading(bool on) { hold_ = on; }
    bool holdHeading() const { return hold_; }
    // The turn speed a turn starts its dead-band search from (found by the turns before).
    int deadBandSpeed() const { return deadBand_; }
    DriveLimits limits() const { return hooks_.limits(); }

    // The drive pad was used: any automatic mode ends and the robot stops first. True when
    // steering has taken the drive over ("Go" or "Back" with "Hold heading" on): the pad then
    // sends nothing itself.
    bool operatorDrove(Operator what);
    // Ends any automatic mode and stops the robot (the run ended, the line was lost, ...).
    void end(const QString &reason, bool sendStop = true) { supervisor_.end(reason, sendStop); }

    SteeringSupervisor &supervisor() { return supervisor_; }
    QString stateText() const { return supervisor_.stateText(); }
    // The target steered to now, or the last one.
    std::optional<double> target() const;

    struct TracePoint {
        double t;
        double heading;
        std::optional<double> target;
    };
    const std::deque<TracePoint> &trace() const { return trace_; }
    double now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

signals:
    void changed();
    // What was learned changed: learned, loaded or forgotten.
    void learnedChanged();

private:
    void drive(int left, int right) override {
        if (motorShift_)
            motorShift_->ordered({left, right}, now());
        hooks_.drive(left, right);
    }
    void stop() override {
        if (motorShift_)
            motorShift_->ordered({}, now());
        hooks_.stop();
    }
    bool begin(std::unique_ptr<AutomaticMode> mode, QString *why);
    // Starts the mode make() makes, after learning the robot first where nothing is learned.
    bool beginLearnedFirst(std::function<std::unique_ptr<AutomaticMode>()> make, QString *why);
    // A turn's settings with what the turns before measured of the robot.
    TurnSettings learnedTurn() const;
    void onEnded(bool completed);
    void refineLearnedRate(const TurnCalibration &turn);

    SteeringHooks hooks_;
    SteeringSupervisor supervisor_;
    QElapsedTimer clock_;
    double declination_ = 0;
    std::optional<double> bearing_;
    std::optional<Field> field_;
    std::optional<MotorField> motorField_;
    bool subtract_ = false;
    std::optional<double> heading_;
    std::optional<double> lastTarget_;
    // After a completed turn, "Go" or "Back" holds its target rather than the heading then.
    std::optional<double> holdTarget_;
    bool hold_ = false;
    std::deque<TracePoint> trace_;
    // The smallest turn speed seen to move the robot, for the next turn to start from.
    int deadBand_ = 1;
    // How long the robot runs on after a stop, as the last turn measured it.
    double coast_ = TurnSettings{}.coastSeconds;
    double ratePerSpeed_ = 0;
    // The wheels' bias the last learned hold ended with, per unit of its signed move speed
    // (going back, the same bias turns the other way), and how sure it was; and the run-on
    // against the model's the last learned turn measured: both go on to the next. Before
    // the first hold, the bias is the one learning measured.
    std::optional<double> holdBiasPerSpeed_;
    double holdBiasSpreadPerSpeed_ = 0;
    double coastScale_ = 1;
    // The heading the robot stood at over the last half second, if it stood still; with
    // count set, how many readings its mean is of.
    std::optional<double> restingHeading(int *count = nullptr) const;
    std::optional<LearnedRobot> learned_;
    std::optional<MotorShift> motorShift_;
    // The same for the steering heading, fed with every order sent (when what was learned
    // says the motors move the field by 3% of it or more, the same way forward and back).
    std::optional<MotorShift> steerShift_;
    bool learnFirst_ = true;
    // What starts once learning (done by itself) has finished.
    std::function<std::unique_ptr<AutomaticMode>()> afterLearning_;
};

} // namespace steering
