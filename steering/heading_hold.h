#pragma once

#include "automatic_mode.h"

#include <cmath>
#include <optional>

namespace steering {

struct HoldSettings {
    double kp = 0.8; // wheel-speed difference per degree of error
    // per degree-second; a hold that learns the bias has no integral part: the bias it
    // learns is the integral of what its estimate did not explain
    double ki = 0.8;
    double integralBound = 4.0; // most wheel-speed difference the integral may add
    // From "Learn the robot" (0: not learned): degrees a second per unit of wheel-speed
    // difference, and the lag of the turn. With them the hold learns the wheels' bias as it
    // drives, a feed-forward between the wheels on top of the proportional and integral parts.
    double ratePerUnit = 0;
    double lagSeconds = 0;
    double noiseDegrees = 0; // the heading's noise at rest
    // The bias to start from (an earlier hold's, or the one learning measured), and how
    // sure it is: its standard deviation in units of wheel-speed difference (below 0: not
    // known, a fifth of the move speed).
    double bias = 0;
    double biasSpread = -1;
    // How sure the target is as the heading the robot stands at now (the mean of readings
    // at rest): its standard deviation in degrees (below 0: it is not where the robot is).
    double startSpread = -1;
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
    // How sure that bias is: its standard deviation, units of wheel-speed difference.
    double biasSpread() const { return std::sqrt(pBB_); }
    // Whether it learns the bias (the robot's rate is known); a hold that does not leaves
    // the bias learned before as it was.
    bool learnsBias() const { return settings_.ratePerUnit > 0; }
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
    double rolling_ = 0;     // their mean speed as a share of the move speed, the same way
    double lastOrdered_ = 0; // the difference ordered last
    bool observed_ = false;
    double estimate_ = 0; // the heading as estimated, unwrapped
    // The estimate's covariance: heading (degrees²), heading and bias, bias (units²).
    double pHH_ = 0, pHB_ = 0, pBB_ = 0;
    double carry_ = 0; // the part of a unit ordered so far but not yet sent
    void observe(double heading, double dt);
    double learnedCorrection(double dt);
};

} // namespace steering
