#pragma once

#include "automatic_mode.h"

namespace steering {

struct HoldSettings {
    double kp = 0.8;            // wheel-speed difference per degree of error
    double ki = 0.8;            // per degree-second
    double integralBound = 4.0; // most wheel-speed difference the integral may add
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

private:
    bool forward_;
    std::optional<double> target_;
    DriveLimits limits_;
    HoldSettings settings_;
    double integral_ = 0;
    double error_ = 0;
    std::optional<double> lastT_;
};

} // namespace steering
