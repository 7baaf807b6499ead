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
}

ModeStep HeadingHold::step(double heading, double t) {
    if (!target_)
        target_ = wrap360(heading);
    error_ = wrap180(*target_ - heading);
    // A long gap between readings (the supervisor ends the mode after half a second) must not
    // wind the integral up.
    const double dt = lastT_ ? std::clamp(t - *lastT_, 0.0, 0.5) : 0.0;
    lastT_ = t;
    if (settings_.ki > 0) {
        const double bound = settings_.integralBound / settings_.ki;
        integral_ = std::clamp(integral_ + error_ * dt, -bound, bound);
    }
    double correction = settings_.kp * error_ + settings_.ki * integral_;
    if (settings_.ratePerUnit > 0) {
        // The bias: the turn rate seen over the last stretch against the difference ordered a
        // lag before, low-passed.
        if (lastT_ && !recent_.empty())
            unwrapped_ += wrap180(heading - lastHeading_);
        lastHeading_ = heading;
        const double window = std::max(1.0, 4 * settings_.lagSeconds);
        while (!recent_.empty() && recent_.front().t < t - window)
            recent_.pop_front();
        if (recent_.size() >= 3 && t - recent_.front().t >= window / 2) {
            const Point &first = recent_.front();
            const double rate = (unwrapped_ - first.heading) / (t - first.t);
            double ordered = 0;
            for (const Point &p : recent_)
                ordered += p.difference;
            ordered /= recent_.size();
            const double seen = rate / settings_.ratePerUnit - ordered;
            // Slowly: the rate of a few readings is noisy, the bias steady.
            const double weight = std::clamp(dt / 3.0, 0.0, 1.0);
            bias_ = std::clamp(bias_ + (seen - bias_) * weight, -limits_.maxMove / 2.0,
                               limits_.maxMove / 2.0);
        }
        correction -= bias_;
    }

    const int base = (forward_ ? 1 : -1) * std::clamp(limits_.moveSpeed, 1, limits_.maxMove);
    // Left faster than right turns clockwise, forward or back.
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
    if (settings_.ratePerUnit > 0)
        recent_.push_back({t, unwrapped_, double(result.order.left - result.order.right)});
    return result;
}

QString HeadingHold::stateText() const {
    if (!target_)
        return QStringLiteral("holding the heading");
    return QStringLiteral("holding %1° (%2° off)").arg(*target_, 0, 'f', 1).arg(-error_, 0, 'f', 1);
}

} // namespace steering
