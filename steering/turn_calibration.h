#pragma once

#include "automatic_mode.h"
#include "calibration_report.h"

#include <functional>
#include <optional>

namespace steering {

struct CalibrationTurnSettings {
    bool turnRight = true;
    int turnSpeed = 0;             // 0: picked from the scan period (see below)
    double scanSeconds = 0.1;      // the scan period, for picking the speed
    double scansPerTenDegrees = 4; // at least this many scans for each 10° of bearing
    double timeLimitSeconds = 60;
    double stallDegrees = 20; // the bearing must change this much ...
    double stallSeconds = 5;  // ... within this time
    double maxTurns = 1.5;
    double probeSeconds = 0.6;       // how long a speed is watched before the next is picked
    double checkEverySeconds = 0.25; // how often the fit is judged
    double lagSeconds = 0.15;        // the wheels' lag, for the turn rate it measures
    // Said after a good fit: how the field moves with the wheels, where that is known.
    QString motorsNote;
};

// Turns the robot on the spot until the calibration's samples earn a good verdict, then
// stops. The speed is the smallest that moves the bearing, raised as far as leaves the
// chosen number of scans for each 10° (or the operator's). Stops and says why when the
// bearing does not change by 20° within 5 s, after the time limit, and before one and a half
// turns.
class TurnCalibration : public AutomaticMode {
public:
    // An offset of a sixth of the field puts the bearing up to this far from the heading.
    static constexpr double kOffsetMarginDegrees = 10;
    using Judge = std::function<calib::Report()>;

    TurnCalibration(const DriveLimits &limits, const CalibrationTurnSettings &settings,
                    Judge judge);

    // The operator's turn speed as typed: 0 for an empty box (the program picks it), a whole
    // number from 1 to maxTurn, or nothing, with why in words.
    static std::optional<int> parseSpeed(const QString &text, int maxTurn, QString *why = nullptr);

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    // The bearing of an uncalibrated sensor need not move evenly: no direction watch.
    bool watchesDirection() const override { return false; }
    bool bearingCorrected() const override { return false; }

    double turns() const { return std::abs(turned_) / 360.0; }
    double coverage() const { return report_.coverage; }
    const calib::Report &report() const { return report_; }
    int speed() const { return speed_; }
    // The smallest speed seen to move the bearing (0 before one has).
    int movingSpeed() const { return picked_ ? moving_ : 0; }
    bool succeeded() const { return succeeded_; }
    // Degrees a second per unit of turn speed over the whole turn, the wheels' lag counted,
    // once it has turned three quarters of a turn.
    std::optional<double> ratePerSpeed() const;
    // Short progress for a button: coverage and turns so far.
    QString progressText() const;

private:
    ModeStep finish(const QString &outcome, bool good);
    DriveOrder order() const;

    DriveLimits limits_;
    CalibrationTurnSettings settings_;
    Judge judge_;
    calib::Report report_;
    int speed_ = 1;
    bool picked_ = false;
    bool automatic_ = true;
    bool changed_ = false;
    int moving_ = 1; // the smallest speed seen to move the bearing
    bool started_ = false;
    bool succeeded_ = false;
    double startT_ = 0;
    double last_ = 0;
    double turned_ = 0; // degrees of bearing, signed, unwrapped
    double rate_ = 0;   // degrees a second, measured
    double probeT_ = 0, probeTurned_ = 0;
    double stallT_ = 0, stallTurned_ = 0;
    double checkedT_ = -1e9;
    double lastT_ = 0;
    double wheels_ = 0, speedSeconds_ = 0; // the wheels' speed, lagging, and its integral
    int ordered_ = 0;
};

} // namespace steering
