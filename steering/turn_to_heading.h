#pragma once

#include "automatic_mode.h"
#include "learned_robot.h"

#include <deque>

namespace steering {

struct TurnSettings {
    double toleranceDeg = 2.0;
    double dwellSeconds = 0.3;
    // The turn speed falls by one for each of these degrees nearer the target.
    double degreesPerSpeedStep = 5.0;
    // The smallest turn speed that moves the robot (the dead band) is found while turning:
    // the search starts here (a speed found before) and goes up while the bearing does not
    // move.
    int searchFrom = 1;
    // How long the robot runs on after its wheels are told to stop (their lag), seconds: the
    // wheels stop this far ahead of the target. Measured at every stop and kept.
    double coastSeconds = 0.15;
    // Degrees a second of turn per unit of turn speed, as turns before measured it (0: not
    // known yet; measured while the speed holds).
    double ratePerSpeed = 0;
    // A turn speed that moves the bearing less than this in the stall time is too small.
    double stallDegrees = 2.0;
    double stallSeconds = 0.7;
    // Once stopped, the error is the mean of the latest readings (at most this many, over at
    // most this long), so that the noise of single readings neither restarts the dwell nor,
    // within the margin, the wheels.
    int smoothReadings = 3;
    double smoothSeconds = 0.3;
    double restartMarginDeg = 1.0;
    // What "Learn the robot" found, when it has run (learned true): the lag of the turn, how
    // long the start speed must be held before the robot moves, the band of wheel-speed
    // difference it needs to start, and the heading's noise at rest.
    bool learned = false;
    double lagSeconds = 0;
    double startSeconds = 0;
    double deadBand = 0;
    double noiseDegrees = 0;
    // The time between two readings as the run's "Rate" sets it, seconds (0: not known):
    // the first plan of a turn needs it before two readings have shown it.
    double scanSeconds = 0;
    // How old a reading is when the order on it reaches the robot (the exchange), seconds.
    double readingAgeSeconds = 0.004;
    // Learned: how far the robot ran on after a stop against what the lag predicted, as the
    // turns before measured it (the learned lag may be off).
    double coastScale = 1;
};

// A turn's settings from what "Learn the robot" found: where to brake (the lag), the speed
// to start from and how long to push (the dead band), the noise; the rest as in base.
TurnSettings learnedTurnSettings(const calib::LearnedRobot &learned, TurnSettings base = {});

// Turns on the spot to a heading: the short way round, fast while far off, slower as the
// target nears but never below the speed that moves the robot, and done only once the bearing
// has stayed within the tolerance for the dwell time; then the wheels stop.
class TurnToHeading : public AutomaticMode {
public:
    TurnToHeading(double target, const DriveLimits &limits, const TurnSettings &settings = {});

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    std::optional<double> target() const override { return target_; }

    // Degrees still to go at the last reading, -180 .. 180 (positive: to the right).
    double error() const { return error_; }
    // The dead-band turn speed in use (found or set).
    int deadBandSpeed() const { return minSpeed_; }
    // The run-on after the stop as this turn measured it, or the setting's.
    double coastSeconds() const { return coast_; }
    double ratePerSpeed() const { return ratePerSpeed_; }
    double coastScale() const { return coastScale_; }

private:
    // The outcome of a turn that came to rest within the tolerance.
    QString arrivedText() const;
    double target_;
    DriveLimits limits_;
    TurnSettings settings_;
    int minSpeed_;
    double error_ = 0;
    bool seen_ = false;
    std::optional<double> insideSince_;
    // Where the bearing stood when the current turn speed was last seen to move it.
    double stallT_ = 0, stallHeading_ = 0;
    bool turning_ = false;
    bool settling_ = false; // stopped inside the tolerance, waiting out the dwell
    double settleT_ = 0;
    // The turn rate per unit of turn speed, measured while the speed held; the error and
    // rate when the wheels were stopped, for the run-on.
    double ratePerSpeed_ = 0;
    double coast_;
    std::optional<double> lastT_;
    double lastRaw_ = 0, lastRawBefore_ = 0;
    int speed_ = 0;
    int lastSign_ = 0;
    double speedSince_ = 0;
    double stopRaw_ = 0, stopRate_ = 0;
    struct Sample {
        double t, error;
    };
    std::deque<Sample> recent_;
    // A push from rest: held until the robot has moved (never cut short by the run-on), and
    // harder when it does not move; when even the top of the turn range moves nothing, the
    // turn ends and says so.
    bool pushing_ = false;
    double pushT_ = 0, pushHeading_ = 0;
    int deadPushes_ = 0; // pushes in a row that were stopped before the robot moved

    // Steering from what was learned: a model of the robot (the wheels' difference follows
    // the order with the lag; below the dead band it turns nothing, above it the rate per
    // unit), run ahead at every reading to find where each choice of speed comes to rest.
    ModeStep learnedStep(double raw, double heading, double t, double dt);
    // Where the robot comes to rest, in degrees clockwise from now, if the wheels' difference
    // is d now, u is ordered for hold seconds and then the wheels stop.
    double restAfter(double d, double u, double hold) const;
    double restAfter(double d, double u, double hold, double band) const;
    double coastFrom(double d) const;
    double coastFrom(double d, double band) const;
    // How far the robot turns in seconds under the order u, the wheels' difference d going
    // along (and its most, when peak is given).
    double travelFor(double &d, double u, double seconds, double band,
                     double *peak = nullptr) const;
    // When a push stopped by time (ModeStep::stopAfter) has the wheels stopped.
    std::optional<double> stopAt_;
    double wheelsAfter(double d, double u, double seconds) const;
    double wheels_ = 0;        // the wheels' difference, as the model has it
    double orderedDiff_ = 0;   // the difference ordered last
    double bandEst_ = 0;       // the dead band in use: the learned one, raised by dead pushes
    double coastScale_ = 1;    // measured run-on against the model's
    double scan_ = 0;          // the time between readings, smoothed
    double peakWheels_ = 0;    // the most difference the model had since the last rest
    double expectedCoast_ = 0; // the run-on the model expected at the stop
    bool atRest_ = false;
    double restT_ = 0, restAt_ = 0; // at rest since; when the model has it at rest
    double restSum_ = 0;            // the errors read since, and how many
    int restCount_ = 0;
    double steadyT_ = -1, steadyRaw_ = 0; // since when the wheels have run at the order
    double steadyOrder_ = 0;              // the order they ran at
    double stopT_ = 0, stopError_ = 0;
    bool restJudged_ = false;
    double lastRestError_ = 0; // the mean error at the last rest (or the start)
    bool started_ = false;
    bool estimated_ = false;
    bool refined_ = false, refining_ = false; // one push more, once inside the tolerance
    double bestPushFromRest(double remaining, double scan) const;
    double estimate_ = 0; // the error as the model and the readings have it together
};

} // namespace steering
