#include "turn_to_heading.h"

#include "heading_math.h"

#include <algorithm>
#include <cmath>

namespace steering {

TurnToHeading::TurnToHeading(double target, const DriveLimits &limits, const TurnSettings &settings)
    : target_(wrap360(target)), limits_(limits), settings_(settings),
      minSpeed_(std::clamp(settings.deadBandSpeed > 0 ? settings.deadBandSpeed : 1, 1,
                           std::max(1, limits.turnSpeed))) {}

ModeStep TurnToHeading::step(double heading, double t) {
    recent_.push_back({t, wrap180(target_ - heading)});
    while (recent_.front().t < t - settings_.smoothSeconds + 1e-9)
        recent_.pop_front();
    double sum = 0;
    for (const Sample &s : recent_)
        sum += s.error; // the errors of a tenth of a second lie far from the wrap
    error_ = sum / static_cast<double>(recent_.size());
    seen_ = true;
    ModeStep result;
    if (std::abs(error_) <= settings_.toleranceDeg) {
        turning_ = false;
        if (!insideSince_)
            insideSince_ = t;
        if (t - *insideSince_ >= settings_.dwellSeconds - 1e-9) {
            result.finished = true;
            result.outcome =
                QStringLiteral("at %1°: %2° off").arg(target_, 0, 'f', 1).arg(error_, 0, 'f', 1);
        }
        return result; // stopped while it settles
    }
    insideSince_.reset();

    // Finding the dead band: a speed that leaves the bearing where it was is too small.
    if (!turning_ || std::abs(wrap180(heading - stallHeading_)) >= settings_.stallDegrees) {
        stallT_ = t;
        stallHeading_ = heading;
    } else if (settings_.deadBandSpeed <= 0 && t - stallT_ >= settings_.stallSeconds &&
               minSpeed_ < limits_.turnSpeed) {
        ++minSpeed_;
        stallT_ = t;
    }
    turning_ = true;

    const int top = std::max(minSpeed_, limits_.turnSpeed);
    const int speed =
        std::clamp(static_cast<int>(std::lround(std::abs(error_) / settings_.degreesPerSpeedStep)),
                   minSpeed_, top);
    // Positive error: clockwise, the heading increasing, left wheel forward.
    const int sign = error_ > 0 ? 1 : -1;
    result.order = {sign * speed, -sign * speed};
    return result;
}

QString TurnToHeading::stateText() const {
    if (!seen_)
        return QStringLiteral("turning to %1°").arg(target_, 0, 'f', 1);
    if (insideSince_)
        return QStringLiteral("settling at %1°: %2° off")
            .arg(target_, 0, 'f', 1)
            .arg(error_, 0, 'f', 1);
    return QStringLiteral("turning to %1°: %2° to go")
        .arg(target_, 0, 'f', 1)
        .arg(std::abs(error_), 0, 'f', 1);
}

} // namespace steering
