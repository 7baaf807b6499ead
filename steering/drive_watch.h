#pragma once

#include "automatic_mode.h"

#include <QString>
#include <deque>
#include <optional>

namespace steering {

// How the robot moves, as far as the safety rules need to know it: what a turn should do to
// the bearing, how late, and how much the bearing wanders at rest. These are the configured
// values until the robot has been measured; setMotion() takes what was learned.
struct RobotMotion {
    // Degrees a second the heading turns per unit of turn speed ("=1,-1"): robot-sim's
    // default robot turns 10.
    double ratePerSpeed = 10;
    // The wheels' time constant, seconds: how late a turn starts.
    double lagSeconds = 0.15;
    // The bearing's noise at rest, degrees (one standard deviation).
    double noiseDegrees = 0.5;
};

// The rules every automatic mode's drive is held to, whatever the mode: it gets each reading
// and each order the wheels were given, and says when the drive must end. The bearing must
// keep coming (a gap of half a second is a lost sensor, or a paused program whose robot drove
// on unseen), must not jump further than the robot can turn between two readings, must move
// while the robot is told to turn (a frozen sensor turns the robot for ever otherwise), and
// must not run against the turn commanded for a second.
class DriveWatch {
public:
    static constexpr double kGapSeconds = 0.5;
    static constexpr double kWrongWaySeconds = 1.0;
    static constexpr double kWrongWayDegrees = 5.0;
    // A jump this large between two readings is never a turn, at any rate.
    static constexpr double kJumpFloorDegrees = 15.0;
    // Two jumps within this time end the drive: one may be a single bad reading.
    static constexpr double kJumpWindowSeconds = 1.0;
    // An uncorrected bearing jumps this far only where the ring passes within a fiftieth of
    // the field of the centre: larger jumps than that are the sensor's.
    static constexpr double kUncorrectedJumpDegrees = 90.0;
    // Of a drive's mean wheel speed, what a wheel bias may turn it by (a "Hold heading"
    // steering against it), in wheel-speed difference.
    static constexpr double kBiasShare = 0.2;

    explicit DriveWatch(const RobotMotion &motion = {}) : motion_(motion) {}

    void setMotion(const RobotMotion &motion) { motion_ = motion; }
    const RobotMotion &motion() const { return motion_; }
    // Whether the wrong-way rule applies (the mode's say).
    void setWatchDirection(bool on) { watchDirection_ = on; }
    // Whether the bearing is corrected (the mode's say): see kUncorrectedJumpDegrees.
    void setBearingCorrected(bool on) { corrected_ = on; }

    // A mode starts: nothing seen yet, the wheels at rest.
    void reset();
    // The wheels were told this at t.
    void ordered(const DriveOrder &order, double t);
    // A reading of the steering heading (degrees) at t (seconds, monotonic); why the drive
    // must end, in words, or nothing.
    std::optional<QString> reading(double heading, double t);

    // "no reading for 0.5 s", and past twice the gap what a gap that long means.
    static QString noReadingText(double seconds);

    // The bearing must move further than this to count as moving.
    double stillDegrees() const;
    // How long the bearing may stay still while the wheels turn the robot at this turn
    // speed: the lag three times, a scan or so, and the time half the expected rate takes to
    // move it twice stillDegrees().
    double frozenSeconds(double turnSpeed) const;
    // The most a corrected bearing may move between two readings dt apart while the robot
    // turns at no more than turnSpeed.
    double jumpDegrees(double dt, double turnSpeed) const;
    // The part of an order that must turn the robot, in units of turn speed: the wheels'
    // difference less what a wheel bias may take, halved.
    static double turningSpeed(const DriveOrder &order);

private:
    RobotMotion motion_;
    bool watchDirection_ = true;
    bool corrected_ = true;
    DriveOrder order_;
    double orderT_ = 0;
    // The fastest the robot may be turning now: the order before lingers for the lag.
    double previousSpeed_ = 0;
    double previousUntil_ = 0;
    bool have_ = false;
    double lastHeading_ = 0, lastT_ = 0, unwrapped_ = 0;
    std::deque<double> jumps_; // when the bearing jumped
    // Where the bearing stood when it last moved, or the turn began.
    std::optional<double> stillFrom_;
    double stillT_ = 0;
    // The bearing since the commanded turn direction last changed.
    struct Point {
        double t, unwrapped;
    };
    std::deque<Point> stretch_;
    int direction_ = 0;
};

} // namespace steering
