#pragma once

#include "automatic_mode.h"

#include <optional>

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
    double noiseDegrees = 0; // the heading's noise at rest
    // The bias an earlier hold of this robot learned, to start from.
    double bias = 0;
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
    // The move speed it drives at, negative going back.
    int moveSpeed() const;

private:
    bool forward_;
    std::optional<double> target_;
    DriveLimits limits_;
    HoldSettings settings_;
    double integral_ = 0;
    double error_ = 0;
    std::optional<double> lastT_;
    double bias_ = 0;
    double wheels_ = 0;      // the wheels' difference, following the orders with the lag
    double lastOrdered_ = 0; // the difference ordered last
    bool observed_ = false;
    int observedCount_ = 0;
    double estimate_ = 0; // the heading as estimated, unwrapped
    double observe(double heading, double dt);
};

} // namespace steering
