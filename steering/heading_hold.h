#pragma once

#include "automatic_mode.h"

#include <deque>

namespace steering {

struct HoldSettings {
    double kp = 0.8;            // wheel-speed difference per degree of error
    double ki = 0.8;            // per degree-second
    double integralBound = 4.0; // most wheel-speed difference the integral may add
    // From "Learn the robot" (0: not learned): degrees a second per unit of wheel-speed
    // difference, and the lag of the turn. With them the hold learns the wheels' bias as it
    // drives, a feed-forward between the wheels on top of the proportional and integral parts.
    double ratePerUnit = 0;
    double lagSeconds = 0;
};

// Drives forward or back at the move speed with a correction between the wheels that keeps
// the bearing at a heading: proportional and integral, the integral bounded, the wheel
// speeds whole numbers within the speed panel's range. Runs until it is ended.
class HeadingHold : public AutomaticMode {
public:
    // target: the heading to keep; none: the heading at the first reading.
    HeadingHold(bool forward, std::optional<double> target, const DriveLimits &limits,
                const HoldSettings &settings = {});

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    std::optional<double> target() const override { return target_; }
    double error() const { return error_; }
    // The wheels' bias learned so far: the wheel-speed difference the robot turns by on its
    // own (positive: clockwise, the left wheel faster).
    double bias() const { return bias_; }

private:
    bool forward_;
    std::optional<double> target_;
    DriveLimits limits_;
    HoldSettings settings_;
    double integral_ = 0;
    double error_ = 0;
    std::optional<double> lastT_;
    double bias_ = 0;
    double unwrapped_ = 0, lastHeading_ = 0;
    struct Point {
        double t, heading, difference; // unwrapped heading, the difference ordered
    };
    std::deque<Point> recent_;
};

} // namespace steering
