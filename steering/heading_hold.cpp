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
    int difference = 0;
    if (settings_.ratePerUnit > 0) {
        observe(heading, dt);
        // A fraction of a unit is sent as whole units now and then, the part not sent yet
        // carried on: a bias of 1.5 is 1 and 2 in turn, not 2 each time.
        const double wanted = learnedCorrection(dt);
        const double sent = std::round(wanted + carry_);
        carry_ = wanted == 0 ? 0 : std::clamp(wanted + carry_ - sent, -0.5, 0.5);
        difference =
            static_cast<int>(std::clamp(sent, -2.0 * limits_.maxMove, 2.0 * limits_.maxMove));
    } else {
        if (settings_.ki > 0) {
            const double bound = settings_.integralBound / settings_.ki;
            integral_ = std::clamp(integral_ + error_ * dt, -bound, bound);
        }
        const double correction = settings_.kp * error_ + settings_.ki * integral_;
        // Rounded to whole numbers: a correction under half a unit is none.
        difference = std::clamp(static_cast<int>(std::lround(correction)), -2 * limits_.maxMove,
                                2 * limits_.maxMove);
    }

    const int base = moveSpeed();
    // Left faster than right turns clockwise, forward or back.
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

namespace {
// What lies within the estimate's own uncertainty is taken as nothing; beyond it, only
// what lies beyond.
double beyond(double value, double zone) {
    if (std::abs(value) <= zone)
        return 0;
    return value - (value > 0 ? zone : -zone);
}

// The mean over dt of a first-order lag from `from` towards `to`, and where it ends.
double lagMean(double from, double to, double dt, double tau, double *end) {
    const double keep = std::exp(-dt / tau);
    *end = to + (from - to) * keep;
    return to + (from - to) * tau * (1 - keep) / dt;
}
} // namespace

double HeadingHold::learnedCorrection(double dt) {
    const double k = settings_.ratePerUnit;
    // Corrections only for what the estimate is sure of, and a heading error only once one
    // unit held for a reading would bring it nearer: so noise does not turn a robot that goes
    // straight, and no correction chases its own step. The heading is tested at four standard
    // deviations, as it is tested at every reading of a hold: at three, one hold in 12-30 of a
    // straight robot made a correction of its noise (1.25 degrees at four readings a second);
    // a wheel bias, fed forward once sure, hardly strays further for it.
    constexpr double kSure = 3.0, kSureHeading = 4.0;
    const double step = k * std::max(dt, 0.01);
    const double steer =
        beyond(wrap180(*target_ - estimate_), std::max(kSureHeading * std::sqrt(pHH_), step / 2));
    // The bias, once sure, whole: it is what the wheels do, not an error to shrink.
    const double bias = std::abs(bias_) > kSure * std::sqrt(pBB_) ? bias_ : 0;
    return settings_.kp * steer - bias;
}

void HeadingHold::observe(double heading, double dt) {
    // The heading and the wheels' bias, estimated together (a Kalman filter): each reading is
    // compared with where the learned robot would be by now (the differences ordered,
    // followed with the wheels' lag, plus the bias as the wheels roll), and both move by as
    // much as their uncertainty against the reading's noise says. The estimate steers, not
    // one noisy reading.
    const double k = settings_.ratePerUnit;
    // The noise as learned, at rest at one heading, a quarter more: a calibrated heading's
    // noise differs round the turn with the soft iron taken out.
    const double noise = 1.25 * std::max(settings_.noiseDegrees, 0.1);
    const double r = noise * noise;
    if (!observed_) {
        observed_ = true;
        const double spread =
            settings_.biasSpread >= 0 ? settings_.biasSpread : 0.2 * std::abs(moveSpeed());
        pBB_ = spread * spread;
        pHB_ = 0;
        if (settings_.startSpread >= 0) {
            // The target is where the robot stands: the reading refines it.
            estimate_ = heading + wrap180(*target_ - heading);
            pHH_ = settings_.startSpread * settings_.startSpread;
        } else {
            estimate_ = heading;
            pHH_ = r;
            return;
        }
    } else if (dt > 0) {
        const double tau = std::max(settings_.lagSeconds, 0.005);
        const double wheels = lagMean(wheels_, lastOrdered_, dt, tau, &wheels_);
        // The bias turns the robot as the wheels roll: from rest it grows with their speed.
        const double rolling = lagMean(rolling_, 1.0, dt, tau, &rolling_);
        estimate_ += k * (wheels + bias_ * rolling) * dt;
        const double g = k * rolling * dt; // the heading's change per unit of bias
        // The model is not the robot: a little of its heading and bias may drift.
        constexpr double kHeadingDrift = 0.05; // degrees² a second
        constexpr double kBiasDrift = 0.01;    // units² a second
        pHH_ += 2 * g * pHB_ + g * g * pBB_ + kHeadingDrift * dt;
        pHB_ += g * pBB_;
        pBB_ += kBiasDrift * dt;
    } else {
        return;
    }
    const double surprise = wrap180(heading - estimate_);
    const double s = pHH_ + r;
    const double kH = pHH_ / s, kB = pHB_ / s;
    estimate_ += kH * surprise;
    bias_ = std::clamp(bias_ + kB * surprise, -limits_.maxMove / 2.0, limits_.maxMove / 2.0);
    pBB_ -= kB * pHB_;
    pHB_ *= 1 - kH;
    pHH_ *= 1 - kH;
}

QString HeadingHold::stateText() const {
    if (!target_)
        return QStringLiteral("holding the heading");
    return QStringLiteral("holding %1° (%2° off)").arg(*target_, 0, 'f', 1).arg(-error_, 0, 'f', 1);
}

} // namespace steering
