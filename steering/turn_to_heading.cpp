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
    bandEst_ = std::max(0.0, settings.deadBand);
    coastScale_ = std::clamp(settings.coastScale, 0.5, 2.0);
}

double TurnToHeading::wheelsAfter(double d, double u, double seconds) const {
    const double tau = std::max(settings_.lagSeconds, 0.005);
    return u + (d - u) * std::exp(-seconds / tau);
}

double TurnToHeading::coastFrom(double d) const {
    return coastFrom(d, bandEst_);
}

double TurnToHeading::coastFrom(double d, double band) const {
    // With the wheels stopped the difference dies away with the lag, and turns the robot
    // while it is past the dead band.
    const double past = std::abs(d) - band;
    if (past <= 0)
        return 0;
    const double tau = std::max(settings_.lagSeconds, 0.005);
    return (d > 0 ? 1 : -1) * ratePerSpeed_ / 2 * tau * past * coastScale_;
}

namespace {

struct LagStep {
    double keep; // what is left of the gap to the order after one step
    double h;    // the step, seconds
    double k;    // degrees a second per unit of wheel difference
    double band; // no turning inside it
};

// The wheels' difference d following the order u with their lag for `steps` steps, and how
// far the robot turns meanwhile.
void followLag(double &d, double &travel, double u, int steps, const LagStep &step) {
    for (int i = 0; i < steps; ++i) {
        const double before = d;
        d = u + (d - u) * step.keep;
        const double mid = (before + d) / 2;
        if (std::abs(mid) >= step.band)
            travel += step.k * mid * step.h;
    }
}

// The end of a turn that even the top of the turn range, held, did not move.
ModeStep cannotBeMoved(int speed, double heldFor, double stallDegrees, double toGo) {
    ModeStep step;
    step.finished = true;
    step.failed = true;
    step.outcome = QStringLiteral("the robot cannot be moved: turn speed %1, the top of the "
                                  "speed panel's turn range, held %2 s moved it less "
                                  "than %3° (%4° still to go)")
                       .arg(speed)
                       .arg(heldFor, 0, 'f', 1)
                       .arg(stallDegrees, 0, 'f', 0)
                       .arg(toGo, 0, 'f', 1);
    return step;
}
} // namespace

double TurnToHeading::restAfter(double d, double u, double hold) const {
    return restAfter(d, u, hold, bandEst_);
}

double TurnToHeading::restAfter(double d, double u, double hold, double band) const {
    const double travel = travelFor(d, u, hold, band);
    return travel + coastFrom(d, band);
}

double TurnToHeading::travelFor(double &d, double u, double seconds, double band,
                                double *peak) const {
    if (seconds <= 0)
        return 0;
    const double k = ratePerSpeed_ / 2;
    const double tau = std::max(settings_.lagSeconds, 0.005);
    const int steps = std::max(1, static_cast<int>(std::ceil(seconds / 0.005)));
    const double h = seconds / steps;
    const double keep = std::exp(-h / tau);
    double travel = 0;
    if (!peak) {
        followLag(d, travel, u, steps, {keep, h, k, band});
        return travel;
    }
    for (int i = 0; i < steps; ++i) {
        followLag(d, travel, u, 1, {keep, h, k, band});
        *peak = std::max(*peak, std::abs(d));
    }
    return travel;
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
    if (settings_.learned && ratePerSpeed_ > 0)
        return learnedStep(raw, heading, t, dt);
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
                result.outcome = arrivedText();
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
            return cannotBeMoved(minSpeed_, t - stallT_, settings_.stallDegrees, raw);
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

double TurnToHeading::bestPushFromRest(double remaining, double scan) const {
    // Each speed that starts the robot, held for a number of scans and stopped: the best
    // landing, past the target counting double.
    const int dir = remaining > 0 ? 1 : -1;
    const int ceiling = std::max(1, limits_.maxTurn);
    const int top = std::clamp(std::max(limits_.turnSpeed, minSpeed_), 1, ceiling);
    double best = 1e9;
    for (int s = std::min(minSpeed_, top); s <= top; ++s) {
        // Stopped by time within the scan, or at a reading after it.
        for (double hold = 0.01; hold <= scan - 0.01 + 1e-9; hold += 0.005) {
            const double off = dir * (remaining - restAfter(0, dir * 2.0 * s, hold));
            best = std::min(best, off >= 0 ? off : -2 * off);
            if (off < 0)
                break;
        }
        for (double hold = scan; hold <= 2.0; hold += scan) {
            const double off = dir * (remaining - restAfter(0, dir * 2.0 * s, hold));
            best = std::min(best, off >= 0 ? off : -2 * off);
            if (off < 0)
                break;
        }
    }
    return best;
}

ModeStep TurnToHeading::learnedStep(double raw, double heading, double t, double dt) {
    ModeStep result;
    const double tolerance = settings_.toleranceDeg;
    const double k = ratePerSpeed_ / 2;
    if (!started_) {
        started_ = true;
        lastRestError_ = raw;
    }
    // The model catches up with the time since the last reading, under the order then.
    // Where the model says the robot got to since the last reading, against the reading:
    // half of each, less of the reading the noisier it is, so that one noisy reading does
    // not decide where to brake.
    const double gain = std::clamp(0.25 / std::max(settings_.noiseDegrees, 0.01), 0.2, 0.5);
    double seen = raw;
    if (dt > 0) {
        // Under the order until a timed stop, if one came between the readings.
        double d = wheels_;
        const double ordered = stopAt_ ? std::clamp(*stopAt_ - *lastT_, 0.0, dt) : dt;
        double travel = travelFor(d, orderedDiff_, ordered, bandEst_, &peakWheels_);
        if (stopAt_ && t >= *stopAt_ - 1e-9) {
            travel += travelFor(d, 0, dt - ordered, bandEst_, &peakWheels_);
            stopAt_.reset();
            orderedDiff_ = 0;
        }
        const double predicted = estimate_ - travel;
        if (estimated_ && std::abs(wrap180(raw - predicted)) < 10)
            seen = predicted + gain * wrap180(raw - predicted);
        wheels_ = d;
        const double gap = std::min(dt, 0.5);
        if (scan_ <= 0 && settings_.scanSeconds > 0)
            scan_ = std::min(settings_.scanSeconds, 0.5);
        scan_ = scan_ > 0 ? 0.8 * scan_ + 0.2 * gap : gap;
    }
    estimate_ = seen;
    estimated_ = true;
    lastT_ = t;
    lastRaw_ = raw;
    const double scan = scan_ > 0                   ? scan_
                        : settings_.scanSeconds > 0 ? std::min(settings_.scanSeconds, 0.5)
                                                    : 0.1;
    peakWheels_ = std::max(peakWheels_, std::abs(wheels_));

    // The rate per unit, measured while the wheels run at what was ordered.
    const bool steady = !settling_ && orderedDiff_ != 0 &&
                        std::abs(wheels_ - orderedDiff_) <= 0.1 * std::abs(orderedDiff_) &&
                        std::abs(wheels_) >= bandEst_;
    // The order must have held all the while: a window across a change of speed divided the
    // turn at the speed before by the speed after.
    if (!steady || (steadyT_ >= 0 && orderedDiff_ != steadyOrder_))
        steadyT_ = -1;
    if (steady && steadyT_ < 0) {
        steadyT_ = t;
        steadyRaw_ = raw;
        steadyOrder_ = orderedDiff_;
    } else if (steady && t - steadyT_ >= 0.3 &&
               std::abs(wrap180(steadyRaw_ - raw)) >= 20 * settings_.noiseDegrees) {
        // Over a turn long enough that two readings' noise is a few percent of it.
        const double perSpeed =
            2 * std::abs(wrap180(steadyRaw_ - raw)) / (t - steadyT_) / std::abs(orderedDiff_);
        if (perSpeed > 0.2 * ratePerSpeed_ && perSpeed < 5 * ratePerSpeed_)
            ratePerSpeed_ = 0.5 * ratePerSpeed_ + 0.5 * perSpeed;
        steadyT_ = t;
        steadyRaw_ = raw;
    }

    const int ceiling = std::max(1, limits_.maxTurn);
    // The smallest turn speed whose difference gets past the dead band from rest.
    const auto movingSpeed = [this] {
        return bandEst_ <= 0 ? 1 : static_cast<int>(std::floor(bandEst_ / 2)) + 1;
    };
    const auto cannotMove = [&](double heldFor) {
        return cannotBeMoved(ceiling, heldFor, settings_.stallDegrees, raw);
    };

    if (settling_) {
        if (stopAt_) {
            // A timed stop still to come (the reading came early): the push goes on to it.
            result.order = {lastSign_ * speed_, -lastSign_ * speed_};
            result.stopAfter = *stopAt_ - t;
            return result;
        }
        if (!atRest_) {
            // The wheels are stopped; it runs on until the model has it at rest.
            if (t < restAt_ - 1e-9 && t - stopT_ < 3 * settings_.lagSeconds + 1)
                return result;
            atRest_ = true;
            restT_ = std::min(t, restAt_);
            restSum_ = 0;
            restCount_ = 0;
            for (const Sample &s : recent_)
                if (s.t >= restT_ - 1e-9 && s.t < t) {
                    restSum_ += s.error;
                    ++restCount_;
                }
        }
        // At rest, every reading since counts: a noisy robot's rest is known better the
        // longer it is watched.
        restSum_ += raw;
        ++restCount_;
        const int count = restCount_;
        error_ = restSum_ / count;
        const bool judged = count >= settings_.smoothReadings ||
                            (count > 0 && t - restT_ >= settings_.dwellSeconds - 1e-9);
        if (judged && !restJudged_) {
            restJudged_ = true;
            // How far it ran on against the model: the lag learned may be off.
            const double ran = stopError_ - error_;
            // Only a run-on well above the noise tells anything: a noisy robot's scale walked
            // off to its limit on readings alone.
            if (std::abs(expectedCoast_) >= std::max(1.5, 4 * settings_.noiseDegrees) &&
                ran * expectedCoast_ > 0)
                coastScale_ = std::clamp(
                    coastScale_ * (0.5 + 0.5 * std::clamp(ran / expectedCoast_, 0.5, 2.0)), 0.5,
                    2.0);
            // A push the model said would move the robot that moved nothing: the dead band is
            // wider than learned.
            const double still = std::max(0.5, 1.5 * settings_.noiseDegrees);
            if (peakWheels_ > bandEst_ && std::abs(error_ - lastRestError_) < still) {
                bandEst_ = peakWheels_ + 0.5;
                ++deadPushes_;
            }
            lastRestError_ = error_;
            peakWheels_ = 0;
        }
        // Inside the tolerance yet more than 1.2° off: one more push, when the model
        // has one that lands within half of it (stopped by time, at any scan rate).
        const double every = scan_ > 0 ? scan_ : 0.1;
        // Past 1.2° by more than the mean's own noise: a reading's noise alone is no reason.
        const double offBy = 1.2 + settings_.noiseDegrees / std::sqrt(std::max(1, count));
        if (judged && !refined_ && std::abs(error_) > offBy && std::abs(error_) <= tolerance) {
            refined_ = true;
            if (bestPushFromRest(error_, every) < 0.5 * std::abs(error_)) {
                settling_ = false;
                turning_ = false;
                refining_ = true;
            }
        }
        if (settling_ && std::abs(error_) <= tolerance) {
            if (!insideSince_)
                insideSince_ = restT_;
            if (judged && t - *insideSince_ >= settings_.dwellSeconds - 1e-9) {
                result.finished = true;
                result.outcome = arrivedText();
            }
            return result;
        }
        insideSince_.reset();
        // Just past the tolerance it waits a while before it starts again, unless the mean
        // lies past it by clearly more than its own noise.
        const bool clearly =
            std::abs(error_) - tolerance > 2 * settings_.noiseDegrees / std::sqrt(count);
        if (settling_ && (!judged || (std::abs(error_) <= tolerance + settings_.restartMarginDeg &&
                                      !clearly && t - restT_ < 2 * settings_.dwellSeconds)))
            return result;
        settling_ = false;
        turning_ = false;
    }
    insideSince_.reset();

    minSpeed_ = std::min(movingSpeed(), ceiling);
    if (movingSpeed() > ceiling)
        return cannotMove(t - stallT_);
    // Held past the dead band as the model has it, yet the bearing stays: the band is wider.
    // Only after longer than the safety rules give a frozen compass (half as long again): a
    // stuck compass is theirs to stop, not a reason to push harder.
    const double unmoved = std::max(1.5, 4 * settings_.noiseDegrees);
    const double stallFor =
        std::max(settings_.stallSeconds,
                 1.5 * (3 * settings_.lagSeconds + 0.3 +
                        2 * unmoved / (0.5 * ratePerSpeed_ * std::max(1, std::abs(speed_))))) +
        0.3;
    if (!turning_ || std::abs(wheels_) < bandEst_ ||
        std::abs(wrap180(heading - stallHeading_)) >= settings_.stallDegrees) {
        stallT_ = t;
        stallHeading_ = heading;
    } else if (t - stallT_ >= stallFor) {
        bandEst_ = std::abs(wheels_) + 0.5;
        ++deadPushes_;
        if (movingSpeed() > ceiling)
            return cannotMove(t - stallT_);
        minSpeed_ = movingSpeed();
        stallT_ = t;
        stallHeading_ = heading;
    }
    turning_ = true;

    // The reading is older than the order sent on it: where the robot is by the time the
    // order reaches it.
    const double age = std::max(0.0, settings_.readingAgeSeconds);
    const double moved = age > 0 ? restAfter(wheels_, orderedDiff_, age) -
                                       coastFrom(wheelsAfter(wheels_, orderedDiff_, age))
                                 : 0;
    const double dNow = wheelsAfter(wheels_, orderedDiff_, age);
    const double remaining = seen - moved;
    const int dir = remaining > 0 ? 1 : -1;
    const double fine = 0.5;
    // Past the target counts double: the way back is a push from rest.
    const double pastWeight = 2.0;
    // Where the robot stands is known to about this (the readings' noise, less what the
    // model takes out): a plan is judged a little either side of it, so that on a noisy
    // robot it aims short rather than at a target that may lie nearer than it seems.
    const double unsure = 0.6 * settings_.noiseDegrees;
    const auto score = [&](double landing, double coast) {
        const double off = dir * (remaining - landing);
        const auto cost = [pastWeight](double o) { return o >= 0 ? o : -pastWeight * o; };
        // The run-on is the least sure part of a plan.
        return (cost(off + unsure) + cost(off - unsure)) / 2 + 0.1 * std::abs(coast);
    };
    const double stopCoast = coastFrom(dNow);
    const double stopScore = score(stopCoast, stopCoast);
    const auto stop = [&] {
        speed_ = 0;
        orderedDiff_ = 0;
        settling_ = true;
        atRest_ = false;
        restJudged_ = false;
        stopT_ = t;
        // Where the readings and the model together have it: one noisy reading is a poor
        // start to measure the run-on from.
        stopError_ = seen;
        expectedCoast_ = stopCoast;
        // When the run-on left is under a fifth of a degree.
        const double tau = std::max(settings_.lagSeconds, 0.005);
        const double still = bandEst_ + 0.2 / std::max(1e-6, ratePerSpeed_ / 2 * tau * coastScale_);
        restAt_ = t + (std::abs(dNow) > still ? tau * std::log(std::abs(dNow) / still) : 0);
        stopRaw_ = raw;
        error_ = raw;
        turning_ = false;
        stopAt_.reset();
        return result;
    };
    // Running the other way (run on past the target): it comes to rest first.
    if (std::abs(dNow) >= bandEst_ && std::abs(dNow) > 0.05 && (dNow > 0 ? 1 : -1) != dir)
        return stop();
    // At rest (as the model has it) and outside the tolerance, staying put is no choice: a
    // push, strong enough to get past the dead band.
    const bool still = std::abs(dNow) < bandEst_ || std::abs(dNow) < 0.05;
    const bool refine = refining_;
    const bool mustPush = still && (std::abs(remaining) > tolerance || refine);
    refining_ = false;
    if (stopScore <= fine && !mustPush)
        return stop();

    // Each speed for one scan, then either stopped or run on at it or at a slow speed for a
    // number of scans and stopped: the best landing each speed leaves within reach.
    const int top = std::clamp(std::max(limits_.turnSpeed, minSpeed_), 1, ceiling);
    // A speed whose difference lies just inside the dead band as learned (within half a
    // unit) stops the robot in the model, yet may keep it rolling on for ever if the band
    // was learned a little wide: no plan rests on it. (Learned a little narrow, the stall
    // rule finds it out.)
    const auto edge = [this](int s) {
        return s > 0 && 2.0 * s < bandEst_ && 2.0 * s > bandEst_ - 0.5;
    };
    const int slow = std::clamp(static_cast<int>(std::ceil(bandEst_ / 2 - 1e-9)), 1, top);
    const double h = std::min(0.005, scan / 4);
    const double tau = std::max(settings_.lagSeconds, 0.005);
    const double keep = std::exp(-h / tau);
    const int perScan = std::max(1, static_cast<int>(std::lround(scan / h)));
    const double horizon = 4.0;
    const auto run = [&](double &d, double &travel, double u, int steps) {
        followLag(d, travel, u, steps, {keep, h, k, bandEst_});
    };
    // Far off, the top speed: still short of the target after two more scans of it and a
    // stop. Nearer, the speed whose plan lands best.
    {
        double d = dNow, tr = 0;
        run(d, tr, dir * 2.0 * top, 2 * perScan);
        if (dir * (remaining - tr - coastFrom(d)) > 2 * fine) {
            speed_ = top;
            lastSign_ = dir;
            orderedDiff_ = dir * 2.0 * top;
            result.order = {dir * top, -dir * top};
            return result;
        }
    }
    std::vector<double> best(top + 1, 1e9);
    double overall = stopScore;
    for (int s = still ? minSpeed_ : 1; s <= top; ++s) {
        if (edge(s) && s < top)
            continue;
        double d1 = dNow, tr1 = 0;
        run(d1, tr1, dir * 2.0 * s, perScan);
        const double c1 = coastFrom(d1);
        best[s] = score(tr1 + c1, c1);
        for (const int low : {slow, slow + 1, s}) {
            if (low > top || (low == s && s <= slow + 1))
                continue;
            // Below the band for a scan and then on again: the robot may well have stopped
            // by then (where the band really lies decides it), and the wheels dither.
            if (2.0 * s < bandEst_)
                continue;
            double d = d1, tr = tr1;
            for (double ahead = scan; ahead < horizon; ahead += scan) {
                run(d, tr, dir * 2.0 * low, perScan);
                const double c = coastFrom(d);
                best[s] = std::min(best[s], score(tr + c, c));
                if (dir * (remaining - tr - c) < -2 * fine)
                    break; // past the target: further only worse
            }
        }
        overall = std::min(overall, best[s]);
    }
    // A push stopped by time before the next reading: at slow scans the only way to land
    // nearer than what a scan's turn leaves. Judged with the dead band a little off either
    // way too, as a push that barely gets past it lands wherever the band really is.
    struct Timed {
        double score = 1e9;
        int speed = 0;
        double hold = 0;
    } timed;
    // From rest only while the band learned holds: once a push moved nothing, pushes of a
    // scan or more find the band sooner.
    const double longest = still && deadPushes_ > 0 ? 0 : scan - 0.01;
    for (int s = still ? minSpeed_ : 1; s <= top && longest >= 0.01; ++s)
        for (double hold = 0.01; hold <= longest + 1e-9; hold += 0.005) {
            double worst = 0, nominal = 0;
            // Moving, the band only shortens the run-on a little: the plan as the model has it.
            const double spread = still ? 0.3 : 0;
            for (const double band : {bandEst_, bandEst_ - spread, bandEst_ + spread}) {
                double d = dNow;
                const double tr = travelFor(d, dir * 2.0 * s, hold, std::max(0.0, band));
                const double c = coastFrom(d, std::max(0.0, band));
                worst = std::max(worst, score(tr + c, c));
                if (band == bandEst_)
                    nominal = tr + c;
            }
            // A push too short to get past the band moves nothing: no plan.
            if (std::abs(nominal) >= 0.2 && worst < timed.score - 1e-9)
                timed = {worst, s, hold};
            if (dir * (remaining - nominal) < -2 * fine)
                break; // past the target: longer only worse
        }
    const auto timedPush = [&] {
        const double u = dir * 2.0 * timed.speed;
        double d = dNow;
        travelFor(d, u, timed.hold, bandEst_);
        speed_ = timed.speed;
        lastSign_ = dir;
        orderedDiff_ = u;
        stopAt_ = t + timed.hold;
        settling_ = true;
        atRest_ = false;
        restJudged_ = false;
        stopT_ = t;
        stopError_ = raw;
        expectedCoast_ = 0; // a push and its run-on together: no measure of the run-on alone
        const double tau = std::max(settings_.lagSeconds, 0.005);
        const double rest = bandEst_ + 0.2 / std::max(1e-6, ratePerSpeed_ / 2 * tau * coastScale_);
        restAt_ = *stopAt_ + (std::abs(d) > rest ? tau * std::log(std::abs(d) / rest) : 0);
        stopRaw_ = raw;
        error_ = raw;
        turning_ = false;
        result.order = {dir * timed.speed, -dir * timed.speed};
        result.stopAfter = timed.hold;
        return result;
    };
    if (mustPush) {
        overall = *std::min_element(best.begin(), best.end());
        if (timed.speed > 0 && timed.score < overall - 0.1 &&
            (!refine || timed.score < stopScore - 0.1))
            return timedPush();
        if (refine && overall >= stopScore - 0.1) {
            // Inside the tolerance, and no push lands nearer than where it stands after all.
            result = ModeStep{};
            result.finished = true;
            result.outcome = arrivedText();
            return result;
        }
        // Near the target, no push lands nearer than where it stands (a robot that turns
        // far in one scan): it ends here and says so, rather than hunting to and fro.
        if (std::abs(remaining) <= 3 * tolerance && overall >= 0.9 * std::abs(remaining)) {
            result = ModeStep{};
            result.finished = true;
            result.failed = true;
            result.outcome = QStringLiteral("at %1°: %2° off, the nearest it can stop: the "
                                            "smallest push turns it further at this scan rate")
                                 .arg(target_, 0, 'f', 1)
                                 .arg(raw, 0, 'f', 1);
            error_ = raw;
            return result;
        }
    } else if (timed.speed > 0 && std::min(stopScore, overall) > fine &&
               timed.score < std::min(stopScore, overall) - 0.25) {
        return timedPush();
    } else if (stopScore <= overall + 1e-9)
        return stop();
    int speed = 0;
    for (int s = top; s >= 1; --s)
        if (best[s] <= std::max(overall + 0.25, fine) + 1e-9) {
            speed = s;
            break;
        }
    if (speed == 0)
        return stop();
    if (!pushing_ && speed_ == 0) {
        pushing_ = true;
        pushT_ = t;
    }
    if (std::abs(dNow) >= bandEst_)
        pushing_ = false;
    speed_ = speed;
    lastSign_ = dir;
    orderedDiff_ = dir * 2.0 * speed;
    result.order = {dir * speed, -dir * speed};
    return result;
}

QString TurnToHeading::arrivedText() const {
    return QStringLiteral("at %1°: %2° off").arg(target_, 0, 'f', 1).arg(error_, 0, 'f', 1);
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
