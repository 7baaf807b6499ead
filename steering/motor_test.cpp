/*
 * Runs the wheels through a fixed list of speeds, averages the field at each and works out how far
 * the motors shift it. The constructor builds the list, with rest at both ends; step() collects
 * sums and counts per entry and moves on by the clock. After the last entry it calls evaluate()
 * once, which compares each mean with the field at rest and fits a shift per unit of speed.
 * verdict() puts that result into words.
 */
#include "motor_test.h"

#include "geometry.h"
#include "heading_math.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace steering {

namespace {

double lengthOf(const Field &f) {
    return std::hypot(f.x, f.y);
}

Field meanOf(const Field &sum, int count) {
    // No readings give a zero field instead of a division by zero.
    return count > 0 ? Field{sum.x / count, sum.y / count} : Field{};
}

} // namespace

double MotorTest::bearingOf(const Field &f) {
    return calib::bearingOf({f.x, f.y});
}

// Each wheel counts half, so both at 10 with 2 counts per unit give 10 + 10 = 20, the same
// straight line evaluate() fits.
Field MotorField::shift(int left, int right) const {
    const auto wheel = [this](int speed) {
        const Field &k = speed >= 0 ? forward : back;
        const double half = std::abs(speed) / 2.0;
        return Field{k.x * half, k.y * half};
    };
    const Field l = wheel(left), r = wheel(right);
    return {l.x + r.x, l.y + r.y};
}

QString MotorTestResult::verdict() const {
    // Wheels on the ground: the robot turned, and the field moved with the heading, not with
    // the motors. Nothing is fitted from that.
    if (std::abs(restMovedDegrees) > kTurnedDegrees)
        return QStringLiteral("the robot turned by %1° during the test: its wheels were on the "
                              "ground; lift them off and test again (nothing fitted)")
            .arg(restMovedDegrees, 0, 'f', 1);
    // evaluate() also clears measurable when the robot turned, so the test for turning has to come
    // before this one.
    if (!measurable)
        return QStringLiteral("no shift measurable above the readings' noise: the motors do not "
                              "disturb the compass");
    // Judged by the heading too: a share under 30% can still turn the bearing by degrees.
    if (worstShare < MotorTest::kFineShare && worstDegrees <= kFineDegrees)
        return QStringLiteral("fine: the shift is under 30% of the field and %1° of heading")
            .arg(worstDegrees, 0, 'f', 1);
    // A share under 30% lands here too when the heading suffers: 20% of the field with 8 degrees
    // is doubtful.
    if (worstShare <= MotorTest::kDoubtfulShare)
        return QStringLiteral("doubtful: the shift is %1% of the field and turns the heading by "
                              "%2° (over 5° is not fine)")
            .arg(worstShare * 100, 0, 'f', 0)
            .arg(worstDegrees, 0, 'f', 1);
    return QStringLiteral("move the sensor away from the motors: the shift is over 60% of "
                          "the field");
}

MotorTest::MotorTest(const DriveLimits &limits, std::function<std::optional<Field>()> fieldNow,
                     const MotorTestSettings &settings)
    : fieldNow_(std::move(fieldNow)), settings_(settings) {
    // The inner max keeps the upper limit at 1 or more, since std::clamp needs its limits in
    // order.
    const int top = std::clamp(limits.moveSpeed, 1, std::max(1, limits.maxMove));
    std::vector<int> speeds;
    for (int share = 1; share <= 3; ++share) {
        // Thirds of the top speed, rounded: 10 gives 3, 7 and 10. A low top repeats itself, so 2
        // gives 1, 1 and 2, and the repeat is dropped below.
        const int speed = std::max(1, static_cast<int>(std::lround(top * share / 3.0)));
        if (speeds.empty() || speeds.back() != speed)
            speeds.push_back(speed);
    }
    plan_.push_back(0);
    for (int speed : speeds) {
        plan_.push_back(speed);
        plan_.push_back(-speed);
    }
    // The second rest shows whether the robot turned meanwhile. For a top speed of 10 the plan is
    // 0, 3, -3, 7, -7, 10, -10, 0.
    plan_.push_back(0);
    sums_.assign(plan_.size(), Field{});
    counts_.assign(plan_.size(), 0);
}

ModeStep MotorTest::step(double, double t) {
    if (!started_) {
        started_ = true;
        stepT_ = t;
    }
    const double elapsed = t - stepT_;
    // Fields during the settling time are left out, because the wheels are still changing speed.
    if (elapsed >= settings_.settleSeconds) {
        if (const std::optional<Field> field = fieldNow_ ? fieldNow_() : std::nullopt) {
            sums_[index_].x += field->x;
            sums_[index_].y += field->y;
            ++counts_[index_];
            if (plan_[index_] == 0)
                restSamples_.push_back(*field);
        }
    }
    // Time alone does not end an entry: without a single field it goes on, so each mean used later
    // has at least one reading behind it.
    if (elapsed >= settings_.settleSeconds + settings_.measureSeconds && counts_[index_] > 0) {
        ++index_;
        stepT_ = t;
        // index_ now stands past the plan, so this must return before plan_[index_] is read below,
        // and step() must not be called again afterwards.
        if (index_ == plan_.size()) {
            done_ = true;
            result_ = evaluate();
            ModeStep finished;
            finished.finished = true;
            finished.outcome =
                QStringLiteral("motor test: %1% of the field, %2° of heading at worst: %3")
                    .arg(result_.worstShare * 100, 0, 'f', 1)
                    .arg(result_.worstDegrees, 0, 'f', 1)
                    .arg(result_.verdict());
            return finished;
        }
    }
    // Read after the advance, so the call that ends one entry already orders the next speed.
    const int speed = plan_[index_];
    ModeStep result;
    result.order = {speed, speed};
    return result;
}

MotorTestResult MotorTest::evaluate() const {
    MotorTestResult r;
    const std::size_t last = plan_.size() - 1;
    const Field firstRest = meanOf(sums_[0], counts_[0]);
    const Field lastRest = meanOf(sums_[last], counts_[last]);
    // Both rests are pooled by their counts, so each reading weighs the same.
    r.rest = meanOf({sums_[0].x + sums_[last].x, sums_[0].y + sums_[last].y},
                    counts_[0] + counts_[last]);
    // Wrapped, so a rest bearing going from 358 to 2 counts as 4 degrees and not -356.
    r.restMovedDegrees = wrap180(bearingOf(lastRest) - bearingOf(firstRest));
    // The readings' noise, from their spread at rest (per axis).
    double squares = 0;
    for (const Field &f : restSamples_)
        squares += (f.x - r.rest.x) * (f.x - r.rest.x) + (f.y - r.rest.y) * (f.y - r.rest.y);
    // The squares of both axes are summed together, hence the 2 in the divisor. A single sample
    // has no spread and gives 0.
    const double sigma =
        restSamples_.size() > 1 ? std::sqrt(squares / (2.0 * (restSamples_.size() - 1))) : 0;
    const double restField = lengthOf(r.rest);
    double worstShift = 0, worstNoise = 0;
    Field fwdSum, backSum;
    double fwdSquares = 0, backSquares = 0;
    for (std::size_t i = 1; i < last; ++i) {
        MotorTestResult::Step s;
        s.speed = plan_[i];
        const Field m = meanOf(sums_[i], counts_[i]);
        s.shift = {m.x - r.rest.x, m.y - r.rest.y};
        s.share = restField > 0 ? lengthOf(s.shift) / restField : 0;
        s.degrees = wrap180(bearingOf(m) - bearingOf(r.rest));
        r.worstShare = std::max(r.worstShare, s.share);
        r.worstDegrees = std::max(r.worstDegrees, std::abs(s.degrees));
        // The noise is kept for the step with the largest shift, as the two are compared with each
        // other below.
        if (lengthOf(s.shift) > worstShift) {
            worstShift = lengthOf(s.shift);
            // The standard error of a difference of two means, both axes.
            worstNoise =
                sigma *
                std::sqrt(2.0 * (1.0 / counts_[i] + 1.0 / std::max(1, counts_[0] + counts_[last])));
        }
        // A least-squares line through zero: the sum of shift times speed over the sum of speed
        // squared. Shifts of 6, 14 and 20 at 3, 7 and 10 give 316 / 158 = 2 per unit. The speed is
        // taken without its sign, as MotorField::shift() does for a wheel running back.
        const double speed = std::abs(s.speed);
        Field &sum = s.speed > 0 ? fwdSum : backSum;
        sum.x += s.shift.x * speed;
        sum.y += s.shift.y * speed;
        (s.speed > 0 ? fwdSquares : backSquares) += speed * speed;
        r.steps.push_back(s);
    }
    // Four standard errors, and at least a count: a shift the noise would not make; and
    // only with the wheels off the ground.
    r.measurable = worstShift > std::max(1.0, 4 * worstNoise) &&
                   std::abs(r.restMovedDegrees) <= MotorTestResult::kTurnedDegrees;
    // The plan holds at least one forward and one back speed, so neither divisor is zero.
    // Otherwise the fitted field stays zero.
    if (r.measurable) {
        r.field.forward = {fwdSum.x / fwdSquares, fwdSum.y / fwdSquares};
        r.field.back = {backSum.x / backSquares, backSum.y / backSquares};
    }
    return r;
}

QString MotorTest::stateText() const {
    // After the last step index_ equals the plan's size, and there is no speed left to look up.
    if (index_ >= plan_.size())
        return QStringLiteral("motor test: done");
    const int speed = plan_[index_];
    const QString doing = speed == 0  ? QStringLiteral("wheels at rest")
                          : speed > 0 ? QStringLiteral("forward at %1").arg(speed)
                                      : QStringLiteral("back at %1").arg(-speed);
    return QStringLiteral("motor test, wheels off the ground: %1 (%2 of %3)")
        .arg(doing)
        .arg(index_ + 1)
        .arg(plan_.size());
}

} // namespace steering
