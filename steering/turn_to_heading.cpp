#include "turn_to_heading.h"

#include "heading_math.h"

#include <algorithm>
#include <cmath>

namespace steering {

TurnSettings learnedTurnSettings(const calib::LearnedRobot &learned, TurnSettings settings) {
    if (!(learned.ratePerUnit > 0))
        return settings;
    settings.searchFrom = std::max(settings.searchFrom, learned.startSpeed);
    settings.ratePerSpeed = learned.ratePerTurnSpeed();
    settings.lagSeconds = learned.lagSeconds;
    settings.startSeconds = learned.startSeconds;
    settings.deadBand = learned.deadBand;
    settings.noiseDegrees = learned.noiseDegrees;
    settings.coastSeconds = learned.lagSeconds;
    settings.learned = true;
    return settings;
}

TurnToHeading::TurnToHeading(double target, const DriveLimits &limits, const TurnSettings &settings)
    : target_(wrap360(target)), limits_(limits), settings_(settings),
      minSpeed_(std::clamp(settings.searchFrom, 1, std::max(1, limits.turnSpeed))) {
    coast_ = settings.coastSeconds;
    ratePerSpeed_ = settings.ratePerSpeed;
}

ModeStep TurnToHeading::step(double heading, double t) {
    const double raw = wrap180(target_ - heading);
    recent_.push_back({t, raw});
    while (recent_.size() > static_cast<std::size_t>(settings_.smoothReadings) ||
           recent_.front().t < t - settings_.smoothSeconds + 1e-9)
        recent_.pop_front();
    // Settling, only the readings since the stop count: those before it were on the move.
    double sum = 0;
    int count = 0;
    for (const Sample &s : recent_) {
        if (settling_ && s.t < settleT_)
            continue;
        sum += s.error; // errors this close together lie far from the wrap
        ++count;
    }
    error_ = count > 0 ? sum / count : raw;
    seen_ = true;
    ModeStep result;
    const double tolerance = settings_.toleranceDeg;
    const double dt = lastT_ ? t - *lastT_ : 0;
    if (!settling_ && speed_ > 0 && dt > 0 && t - speedSince_ >= 0.3) {
        const double rate = std::abs(wrap180(lastRaw_ - raw)) / dt;
        ratePerSpeed_ =
            ratePerSpeed_ > 0 ? 0.7 * ratePerSpeed_ + 0.3 * rate / speed_ : rate / speed_;
    }
    lastT_ = t;
    lastRawBefore_ = lastRaw_;
    lastRaw_ = raw;
    // Where the robot would come to rest if the wheels stopped now: it runs on for the lag,
    // and the next reading comes half a scan later on average.
    double rate = ratePerSpeed_ * speed_;
    double runOn = std::min(rate * (coast_ + dt / 2), 4 * tolerance);
    const double moveDegrees = std::max(1.0, 4 * settings_.noiseDegrees);
    if (pushing_ && std::abs(wrap180(heading - pushHeading_)) >= moveDegrees) {
        pushing_ = false; // it moved
        deadPushes_ = 0;
    }
    if (settings_.learned && speed_ > 0) {
        // Still picking up speed after a start from rest: the rate it has, not the one it
        // will have. The run-on of a first-order lag, less what the dead band stops.
        if (t - pushT_ < 3 * settings_.lagSeconds && dt > 0)
            rate = std::min(rate, std::abs(wrap180(lastRawBefore_ - raw)) / dt);
        const double band = std::clamp(settings_.deadBand / (2.0 * speed_), 0.0, 1.0);
        runOn = rate * (settings_.lagSeconds * (1 - band) + dt / 2);
        runOn = std::min(runOn, 90.0);
    }
    // A push that has not moved the robot yet is not cut short by the run-on.
    const bool mayBrake = !(settings_.learned && pushing_);
    // Nor is it stopped inside the tolerance before it has been held as long as the robot
    // needs to start: longer after each push that moved nothing.
    const double hold =
        (settings_.startSeconds + settings_.lagSeconds / 2 + dt) * (1 + 0.5 * deadPushes_);
    const bool held = !settings_.learned || !pushing_ || t - pushT_ >= hold;
    if (!settling_ && held &&
        (std::abs(raw) <= tolerance ||
         (mayBrake && speed_ > 0 && (raw > 0) == (lastSign_ > 0) && std::abs(raw) <= runOn))) {
        if (settings_.learned && pushing_ && ++deadPushes_ >= 3 &&
            minSpeed_ < std::max(1, limits_.maxTurn)) {
            ++minSpeed_; // longer did not do: harder
            deadPushes_ = 0;
        }
        stopRaw_ = raw;
        stopRate_ = rate;
        speed_ = 0;
        // Inside: the wheels stop, and the robot settles where its lag leaves it.
        settling_ = true;
        settleT_ = t;
        error_ = raw;
        insideSince_.reset();
        turning_ = false;
    }
    if (settling_) {
        if (std::abs(error_) <= tolerance) {
            if (!insideSince_)
                insideSince_ = t;
            if (t - *insideSince_ >= settings_.dwellSeconds - 1e-9) {
                // The run-on it had: from the error at the stop to where it came to rest.
                const double ran =
                    std::abs(stopRaw_) > 0 ? (stopRaw_ - error_) * (stopRaw_ > 0 ? 1 : -1) : 0;
                if (stopRate_ > 5 && ran > 0)
                    coast_ = std::clamp(ran / stopRate_ - dt / 2, 0.0, 1.0);
                result.finished = true;
                result.outcome = QStringLiteral("at %1°: %2° off")
                                     .arg(target_, 0, 'f', 1)
                                     .arg(error_, 0, 'f', 1);
            }
            return result;
        }
        insideSince_.reset();
        // Noise just past the tolerance does not start the wheels again; standing clearly
        // outside it, or outside it for a dwell, does.
        if (std::abs(error_) <= tolerance + settings_.restartMarginDeg &&
            t - settleT_ < 2 * settings_.dwellSeconds)
            return result;
        settling_ = false;
    }
    insideSince_.reset();

    if (!turning_) {
        pushing_ = true; // from rest
        pushT_ = t;
        pushHeading_ = heading;
    }
    // Finding the dead band: a speed that leaves the bearing where it was is too small. What
    // was learned lets it go up to the top of the speed panel's turn range.
    const int ceiling = settings_.learned ? std::max(1, limits_.maxTurn) : limits_.turnSpeed;
    if (!turning_ || std::abs(wrap180(heading - stallHeading_)) >= settings_.stallDegrees) {
        stallT_ = t;
        stallHeading_ = heading;
    } else if (t - stallT_ >= settings_.stallSeconds) {
        if (minSpeed_ < ceiling) {
            ++minSpeed_;
            stallT_ = t;
        } else if (settings_.learned && t - stallT_ >= 2 * settings_.stallSeconds) {
            result.finished = true;
            result.failed = true;
            result.outcome = QStringLiteral("the robot cannot be moved: turn speed %1, the top of "
                                            "the speed panel's turn range, held %2 s moved it "
                                            "less than %3° (%4° still to go)")
                                 .arg(minSpeed_)
                                 .arg(t - stallT_, 0, 'f', 1)
                                 .arg(settings_.stallDegrees, 0, 'f', 0)
                                 .arg(raw, 0, 'f', 1);
            return result;
        }
    }
    turning_ = true;

    const int top = std::max(minSpeed_, limits_.turnSpeed);
    int speed =
        std::clamp(static_cast<int>(std::lround(std::abs(raw) / settings_.degreesPerSpeedStep)),
                   minSpeed_, top);
    if (settings_.learned && ratePerSpeed_ > 0) {
        // From what was learned: the fastest speed whose run-on after a stop, and a scan's
        // travel, take at most half of what is left, so that the stop lands near the target.
        // Once moving, a speed below the start speed keeps it turning as long as the wheels'
        // difference stays past the dead band.
        const double scan = dt > 0 ? std::min(dt, 0.5) : 0.1;
        const int rolling =
            std::clamp(static_cast<int>(std::ceil(settings_.deadBand / 2 - 1e-9)), 1, minSpeed_);
        const int lowest = pushing_ ? minSpeed_ : rolling;
        int fitting = lowest;
        for (int s = top; s >= lowest; --s) {
            const double band = std::clamp(settings_.deadBand / (2.0 * s), 0.0, 1.0);
            const double travel = ratePerSpeed_ * s * (settings_.lagSeconds * (1 - band) + scan);
            if (travel <= 0.5 * std::abs(raw)) {
                fitting = s;
                break;
            }
        }
        speed = std::clamp(fitting, lowest, top);
    }
    // Positive error: clockwise, the heading increasing, left wheel forward.
    const int sign = raw > 0 ? 1 : -1;
    if (speed != speed_ || sign != lastSign_)
        speedSince_ = t;
    speed_ = speed;
    lastSign_ = sign;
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
    // Signed: positive to the right, negative to the left; "past" once beyond the target in
    // the way the turn went.
    if (lastSign_ != 0 && error_ * lastSign_ < 0)
        return QStringLiteral("turning to %1°: %2° past")
            .arg(target_, 0, 'f', 1)
            .arg(std::abs(error_), 0, 'f', 1);
    return QStringLiteral("turning to %1°: %2%3° to go")
        .arg(target_, 0, 'f', 1)
        .arg(error_ > 0   ? QStringLiteral("+")
             : error_ < 0 ? QStringLiteral("−")
                          : QString())
        .arg(std::abs(error_), 0, 'f', 1);
}

} // namespace steering
