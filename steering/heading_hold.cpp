#include "heading_hold.h"

#include "heading_math.h"

#include <algorithm>
#include <cmath>

namespace steering {

HeadingHold::HeadingHold(bool forward, std::optional<double> target, const DriveLimits &limits,
                         const HoldSettings &settings)
    : forward_(forward), limits_(limits), settings_(settings) {
    if (target)
        target_ = wrap360(*target);
    if (settings_.ratePerUnit > 0)
        bias_ = std::clamp(settings_.bias, -limits_.maxMove / 2.0, limits_.maxMove / 2.0);
}

int HeadingHold::moveSpeed() const {
    return (forward_ ? 1 : -1) * std::clamp(limits_.moveSpeed, 1, limits_.maxMove);
}

ModeStep HeadingHold::step(double heading, double t) {
    if (!target_)
        target_ = wrap360(heading);
    error_ = wrap180(*target_ - heading);
    // A long gap between readings (the supervisor ends the mode after half a second) must not
    // wind the integral up.
    const double dt = lastT_ ? std::clamp(t - *lastT_, 0.0, 0.5) : 0.0;
    lastT_ = t;
    double steer = error_;
    if (settings_.ratePerUnit > 0) {
        steer = observe(heading, dt);
        // Within the noise of the estimate, no correction: a robot that goes straight is
        // best left alone.
        const double dz = std::max(0.3, 1.5 * settings_.noiseDegrees);
        steer = std::abs(steer) < dz ? 0 : steer - (steer > 0 ? dz : -dz);
    }
    if (settings_.ki > 0) {
        const double bound = settings_.integralBound / settings_.ki;
        integral_ = std::clamp(integral_ + steer * dt, -bound, bound);
    }
    double correction = settings_.kp * steer + settings_.ki * integral_;
    if (settings_.ratePerUnit > 0)
        correction -= bias_;

    const int base = moveSpeed();
    // Left faster than right turns clockwise, forward or back. Rounded to whole numbers: a
    // correction under half a unit is none, so the noise left in the estimate does not turn
    // the wheels.
    const int difference = std::clamp(static_cast<int>(std::lround(correction)),
                                      -2 * limits_.maxMove, 2 * limits_.maxMove);
    int left = base + (difference - difference / 2);
    int right = base - difference / 2;
    // Past the panel's range: both wheels come back together, the difference stays.
    const int over = std::max(std::abs(left), std::abs(right)) - limits_.maxMove;
    if (over > 0) {
        const int towardZero = forward_ ? -over : over;
        left += towardZero;
        right += towardZero;
    }
    ModeStep result;
    result.order = {std::clamp(left, -limits_.maxMove, limits_.maxMove),
                    std::clamp(right, -limits_.maxMove, limits_.maxMove)};
    lastOrdered_ = result.order.left - result.order.right;
    return result;
}

double HeadingHold::observe(double heading, double dt) {
    // The heading and the wheels' bias, estimated together: each reading is compared with
    // where the learned robot would be by now (the differences ordered, followed with the
    // wheels' lag, plus the bias), and both move a share of the way to explain it. The
    // estimate steers, not one noisy reading.
    const double k = settings_.ratePerUnit;
    if (!observed_) {
        observed_ = true;
        estimate_ = heading;
        return wrap180(*target_ - estimate_);
    }
    if (dt > 0) {
        const double before = wheels_;
        const double tau = std::max(settings_.lagSeconds, 0.005);
        wheels_ = lastOrdered_ + (wheels_ - lastOrdered_) * std::exp(-dt / tau);
        estimate_ += k * ((before + wheels_) / 2 + bias_) * dt;
        const double surprise = wrap180(heading - estimate_);
        // A critically damped pair of gains, quicker over the first second or so, while
        // the bias is not known yet.
        // A noisier heading is trusted less, so that its noise is not taken for a bias.
        const double trust = std::clamp(0.5 / std::max(settings_.noiseDegrees, 0.01), 0.3, 1.0);
        const double alpha = trust * (0.3 + 0.3 * std::exp(-observedCount_++ / 10.0));
        const double beta = alpha * alpha / (2 - alpha);
        estimate_ += alpha * surprise;
        bias_ = std::clamp(bias_ + beta * surprise / (k * dt), -limits_.maxMove / 2.0,
                           limits_.maxMove / 2.0);
    }
    return wrap180(*target_ - estimate_);
}

QString HeadingHold::stateText() const {
    if (!target_)
        return QStringLiteral("holding the heading");
    return QStringLiteral("holding %1° (%2° off)").arg(*target_, 0, 'f', 1).arg(-error_, 0, 'f', 1);
}

} // namespace steering
