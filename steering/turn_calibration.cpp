/*
 * Turns the robot on the spot at a speed it tunes itself, until a judge outside this class calls
 * the compass fit good. Each reading goes through step(), which adds up the bearing's change,
 * models the lagging wheels, adjusts the speed, asks the judge and then tests the limits on turns,
 * stall and time. Either the step ends the mode through finish(), or it returns the order for the
 * current speed. Times must not run backwards, since every window is a difference from an earlier
 * reading.
 */
#include "turn_calibration.h"

#include "heading_math.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace steering {

TurnCalibration::TurnCalibration(const DriveLimits &limits, const CalibrationTurnSettings &settings,
                                 Judge judge)
    : limits_(limits), settings_(settings), judge_(std::move(judge)) {
    // A given speed counts as already picked and not automatic, so step() still measures the rate
    // but leaves the speed alone. The clamp needs maxTurn to be at least 1.
    if (settings_.turnSpeed > 0) {
        speed_ = std::clamp(settings_.turnSpeed, 1, limits_.maxTurn);
        picked_ = true;
        automatic_ = false;
    }
}

std::optional<int> TurnCalibration::parseSpeed(const QString &text, int maxTurn, QString *why) {
    const QString trimmed = text.trimmed();
    // Empty gives 0, which the constructor takes as "pick one"; a typed 0 is refused below.
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    const int speed = QLocale().toInt(trimmed, &ok);
    if (ok && speed >= 1 && speed <= maxTurn)
        return speed;
    if (why)
        *why = QStringLiteral("not started: the turn speed must be a whole number from 1 to %1, "
                              "or empty for the program's choice")
                   .arg(maxTurn);
    return std::nullopt;
}

DriveOrder TurnCalibration::order() const {
    const int sign = settings_.turnRight ? 1 : -1;
    return {sign * speed_, -sign * speed_};
}

ModeStep TurnCalibration::finish(const QString &outcome, bool good) {
    succeeded_ = good;
    ModeStep result;
    result.finished = true;
    result.outcome = outcome;
    return result;
}

ModeStep TurnCalibration::step(double heading, double t) {
    if (!started_) {
        started_ = true;
        startT_ = probeT_ = stallT_ = lastT_ = t;
        last_ = heading;
    }
    // The wrapped difference carries the sum across north: 350° to 10° adds 20, not -340. It holds
    // only while the bearing moves less than 180° between readings.
    turned_ += wrap180(heading - last_);
    last_ = heading;
    const double done = std::abs(turned_);
    // The speed the wheels had, their lag included, integrated: for the rate per unit.
    const double dt = t - lastT_;
    if (dt > 0) {
        // ordered_ is still the speed from the previous step, the one in force during dt. With a
        // lag of 0.15 s and dt 0.1 s, keep is 0.51, so wheels at rest ordered to 4 reach about
        // 1.9.
        const double keep = settings_.lagSeconds > 0 ? std::exp(-dt / settings_.lagSeconds) : 0;
        const double before = wheels_;
        wheels_ = ordered_ + (wheels_ - ordered_) * keep;
        speedSeconds_ += (before + wheels_) / 2 * dt;
    }
    lastT_ = t;

    if (t - probeT_ >= settings_.probeSeconds) {
        const double rate = (done - probeTurned_) / (t - probeT_);
        // A window in which the speed changed says little about the new speed.
        if (!changed_) {
            rate_ = rate;
            // With the defaults, under 2° in a 0.6 s window counts as not moving.
            if (!picked_ && rate * settings_.probeSeconds < settings_.stallDegrees / 10) {
                if (speed_ < limits_.turnSpeed) {
                    ++speed_; // not moving: below the dead band
                    changed_ = true;
                }
            } else if (!picked_ || automatic_) {
                if (!picked_)
                    moving_ = speed_;
                picked_ = true;
                // The turn rate is near enough proportional to the speed.
                const double wanted = 10.0 / (settings_.scansPerTenDegrees * settings_.scanSeconds);
                // Rounded down so that the scans per 10° are not undercut. By the defaults 25°/s
                // is wanted; if speed 2 gives 8°/s, that is 4 per unit, so 6 is picked.
                const int best = static_cast<int>(std::floor(wanted / (rate / speed_)));
                // Never below the speed that first moved the bearing, even if that lies above the
                // usual turn speed.
                const int next = std::clamp(best, moving_, std::max(moving_, limits_.turnSpeed));
                changed_ = next != speed_;
                speed_ = next;
            }
        } else {
            // This window held the change of speed; the next one is measured.
            changed_ = false;
        }
        probeT_ = t;
        probeTurned_ = done;
    }

    // checkedT_ starts far in the past, so the first reading is judged at once.
    if (t - checkedT_ >= settings_.checkEverySeconds) {
        checkedT_ = t;
        report_ = judge_();
        if (report_.verdict == calib::Verdict::Good ||
            report_.verdict == calib::Verdict::GoodWithSoftIron)
            return finish(QStringLiteral("calibrated in %1 s and %2 turns%3%4")
                              .arg(t - startT_, 0, 'f', 1)
                              .arg(turns(), 0, 'f', 2)
                              .arg(report_.verdict == calib::Verdict::GoodWithSoftIron
                                       ? QStringLiteral(", apply it with \"correct soft iron\"")
                                       : QStringLiteral(", apply it"),
                                   settings_.motorsNote),
                          true);
    }
    // The wheels and the readings lag: stop short of the limit by what a third of a second at
    // this rate turns, and by what an uncorrected offset may put between the bearing and the
    // heading.
    if (done + rate_ * 0.35 + kOffsetMarginDegrees >= settings_.maxTurns * 360)
        return finish(QStringLiteral("stopped after %1 turns without a good fit (see the "
                                     "verdict)")
                          .arg(turns(), 0, 'f', 2),
                      false);
    // Net turn since the last mark counts, so a bearing jittering to and fro does not reset the
    // stall clock.
    if (done - stallTurned_ >= settings_.stallDegrees) {
        stallT_ = t;
        stallTurned_ = done;
    } else if (t - stallT_ >= settings_.stallSeconds) {
        return finish(QStringLiteral("stopped: the bearing did not change by %1° in %2 s (wheels "
                                     "stuck, or the turn speed too low)")
                          .arg(settings_.stallDegrees, 0, 'f', 0)
                          .arg(settings_.stallSeconds, 0, 'f', 0),
                      false);
    }
    if (t - startT_ >= settings_.timeLimitSeconds)
        return finish(QStringLiteral("stopped: no good fit within %1 s")
                          .arg(settings_.timeLimitSeconds, 0, 'f', 0),
                      false);
    ModeStep result;
    result.order = order();
    // Kept without sign, for the next step's lag model.
    ordered_ = speed_;
    return result;
}

std::optional<double> TurnCalibration::ratePerSpeed() const {
    // Over three quarters of a turn or more: the bearing's distortion, uncorrected, then
    // changes the arc by a few percent at most.
    if (std::abs(turned_) < 270 || speedSeconds_ <= 0)
        return std::nullopt;
    // For example, 360° over 90 speed-seconds (speed 6 for 15 s) gives 4° a second per unit.
    return std::abs(turned_) / speedSeconds_;
}

QString TurnCalibration::progressText() const {
    // Coverage dates from the last judgement, while the turns are current.
    return QStringLiteral("%1% covered, %2 turns")
        .arg(report_.coverage * 100, 0, 'f', 0)
        .arg(turns(), 0, 'f', 2);
}

QString TurnCalibration::stateText() const {
    return QStringLiteral("calibrating by turning at speed %1: %2").arg(speed_).arg(progressText());
}

} // namespace steering
