#pragma once

#include "automatic_mode.h"
#include "drive_watch.h"
#include "geometry.h"
#include "learned_robot.h"
#include "motor_test.h"

#include <functional>
#include <optional>
#include <vector>

namespace steering {

using calib::LearnedRobot;

struct LearnSettings {
    double timeLimitSeconds = 20;
    double maxTurnDegrees = 360; // all the turning, both ways together
    double restSeconds = 0.8;    // at rest first: the noise and the field at rest
    // The first step to the right runs on as a sweep over this share of the turning, for
    // at most sweepSeconds: the field's ellipse, which straightens an uncalibrated bearing.
    double sweepShare = 0.55;
    double sweepSeconds = 4.5;
    // What the supervisor's watch expects of a turn now: a push that does not move the robot
    // ends before the watch would call the compass stuck.
    RobotMotion motion;
    // Whether the bearing in use is corrected at all (the jump rule's allowance).
    bool bearingCorrected = true;
};

// "Learn the robot": in one short session on the spot it measures how the robot moves, so
// that the other modes steer this robot rather than a typical one. In order:
//  - at rest: the heading's noise and the field;
//  - a step to the right at the top turn speed from rest (the turn rate and the lag of the
//    turn: the time constant of the step response) that runs on over half a turn or more
//    (faster, within the turn range, if the robot is slow), then half that speed, then "s"
//    (how far it runs on);
//  - from rest, the smallest turn speed that starts it and how long it is held before the
//    robot moves (a search up and down from the guess the step gave);
//  - the same steps to the left (slower on a fast robot, to stay within the one turn);
//  - both wheels forward, then straight on back, at the top turn speed, at rest before and
//    after: the field while the wheels turn against the field at rest (the motors' field);
//    the robot rolls forward and back by the same amount.
// Every figure is read off the heading the field gives, not the bearing in use: the field's
// ellipse, fitted to the readings of the sweep, straightens the bearing of a sensor not yet
// calibrated (its offset and soft iron make it run unevenly round the turn), and the motors'
// field is taken out of it. A robot that turns while its wheels run forward and back (one
// wheel faster) is told apart from a motors' field by how the field moves: the turn goes on
// growing as the wheels run and stays when they stop; a motors' field comes with the wheels'
// speed and goes with it.
// Within the speed panel's turn range, at most 20 s and one turn; it stops and says why when
// the robot does not turn even at the panel's top turn speed.
class RobotLearner : public AutomaticMode {
public:
    RobotLearner(const DriveLimits &limits, std::function<std::optional<Field>()> fieldNow,
                 const LearnSettings &settings = {});

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    bool bearingCorrected() const override { return settings_.bearingCorrected; }

    bool succeeded() const { return done_; }
    // What was learned (complete once succeeded()).
    const LearnedRobot &learned() const { return learned_; }

private:
    enum class Phase { Rest, Fast, Sweep, Slow, Coast, Try, TryRest, MotorRun, MotorRest, Done };
    struct Sample {
        double t, u; // time, unwrapped heading
        std::optional<Field> field;
        std::size_t index = 0; // into readings_
    };
    // Every reading, with the order given at it, for reading the heading off the field.
    struct Reading {
        double t, u; // u: the bearing in use, unwrapped
        std::optional<Field> field;
        DriveOrder order;
        Phase phase;
    };
    // A turn at a steady speed: its rate from the line through its samples from `from` on.
    struct RateWindow {
        std::vector<Sample> samples;
        double from = 0;
        int speed = 0;        // signed
        double start = 0;     // when the speed was ordered
        bool settled = false; // the wheels reached it during the window: from 2.5 lags on
    };
    // A stop after a turn at rateBefore: how far it ran on from stopU.
    struct CoastWindow {
        std::vector<Sample> samples;
        Sample stop;
        double rateBefore = 0;
    };
    struct Line {
        double rate = 0, at = 0; // u = at + rate * (t - t0): degrees a second, and at t0
        bool ok = false;
    };
    // A step from rest, with the samples before it at rest: the order at t0.
    struct Step {
        std::vector<Sample> samples;
        double t0 = 0;
        int speed = 0;
    };

    void enter(Phase phase, double t);
    ModeStep finish(const QString &outcome, bool failed);
    ModeStep order(int left, int right);
    // A straight line through the phase's samples from t0 on.
    Line fit(double t0) const;
    static Line fitLine(const std::vector<Sample> &samples, double t0);
    bool moved() const;       // the heading left where the phase began by the threshold
    double reference() const; // where the phase began: the rest before it, averaged
    bool still(double t) const;
    double threshold() const;
    void endStep(double t); // a step's rate (and, for the first, its lag)
    void endCoast();
    ModeStep next(double t); // from the phase just ended to the one that follows
    void fieldSample(std::vector<Field> &into);
    void finalise(double t);
    Step stepSoFar() const;
    // The heading of every reading off the field: the motors' field taken out, and the
    // field's ellipse made a circle when the readings cover enough of the turn. Empty when
    // they do not (the bearing in use is kept then).
    std::vector<double> headingsOffTheField(const MotorField &motors);
    // Replaces the headings of samples by those of their readings.
    static void reread(std::vector<Sample> &samples, const std::vector<double> &headings);
    // The motors' field per unit of wheel speed, forward and back, from the runs forward and
    // back, a turn of the robot with the wheels' speed told apart from it: with turn set, that
    // turn too (a wheel bias), in degrees a second per unit of the mean wheel speed, 0 when it
    // is not clearly there.
    MotorField motorsFromTheRuns(std::optional<calib::Ellipse> ellipse,
                                 double *turn = nullptr) const;
    double motorHold(int step) const; // how long forward (0), back (1) and at rest after (2)
    ModeStep learnedAll(double t, bool motors); // finalise() and the outcome in words
    double scanSeconds() const;
    double pushSeconds(int speed) const; // the longest a push at speed may go unseen // the mean
                                         // time between readings so far
    double spare() const;                // the turning left for the phases still to come, degrees
    // The heading's standard deviation at rest, every stretch at rest pooled.
    double restNoise() const;
    struct LagAndBand {
        double lag = 0, band = 0;
        double rate = 0; // degrees a second per unit of the wheels' difference, signed
    };
    // The lag, the dead band and the rate that best explain the headings of the turning
    // part, every change of order in it, the wheels following the orders as robot-sim's do.
    // noBandUnlessShown: no band where none is needed to explain the headings.
    std::optional<LagAndBand> fitLagAndBand(const std::vector<double> &headings, std::size_t end,
                                            bool noBandUnlessShown = false)
        const; // the turning left for the phases still to come, degrees

    DriveLimits limits_;
    std::function<std::optional<Field>()> fieldNow_;
    LearnSettings settings_;
    Phase phase_ = Phase::Rest;
    int direction_ = 1; // the turning pass: 1 right, -1 left
    int fast_;          // the top turn speed the steps use
    int slow_;
    int motorSpeed_ = 0; // the wheels' speed forward and back for the motors' field
    bool started_ = false, done_ = false;
    double startT_ = 0, phaseT_ = 0;
    double u_ = 0, lastHeading_ = 0, travel_ = 0;
    std::vector<Reading> readings_; // every reading since the start
    DriveOrder lastOrder_;
    std::optional<calib::Ellipse> ellipse_; // the field's, once finalise() fitted it
    std::vector<RateWindow> rateWindows_;
    std::vector<CoastWindow> coastWindows_;
    bool sweepDone_ = false;
    int sweepSpeed_ = 0;
    double sweepStartT_ = 0;
    double startU_ = 0;             // where the learning began
    std::size_t motorFrom_ = 0;     // the first reading of the runs forward and back
    std::vector<Sample> samples_;   // this phase's
    std::vector<Sample> tail_;      // the last half second of the phase before, at rest
    std::vector<Step> steps_;       // the steps at the top turn speed from rest
    std::optional<Step> startStep_; // the try that started the robot
    double detectedT_ = -1;         // when a try was seen to move the robot
    double detectedU_ = 0;          // and where
    double perSpeed_ = 0;           // the first step's rate per unit of turn speed
    double phaseU_ = 0;             // the heading the phase began at
    // Found so far.
    double noise_ = 0;
    bool fastFromRest_ = true; // the step at the top speed began with the robot at rest
    double lag_ = 0.3;         // the lag in use while learning (a guess before the first step)
    double fastOnset_ = -1;
    std::vector<LearnedRobot::Rate> rates_;
    double rateBefore_ = 0; // of the step before a stop, degrees a second, signed
    std::vector<double> coastDegrees_, coastSeconds_;
    // The start-speed search: the speed tried, the highest that did not move, the lowest
    // that did, and how long the lowest was held before it moved.
    int trySpeed_ = 1, failedBelow_ = 0, movedAt_ = 0;
    double movedAfter_ = 0;
    bool searched_ = false;
    double bandGuess_ = -1; // the band the first step showed
    double nextFitT_ = 0;
    // The motors: forward then back, and the field at rest after each.
    int motorStep_ = 0;
    std::vector<Field> restField_, runField_[2], afterField_[1], beforeField_;
    std::vector<std::pair<double, Field>> coastField_; // the latest coast's, with times
    LearnedRobot learned_;
};

} // namespace steering
