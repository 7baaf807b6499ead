/*
 * Simulates how the wheel speeds turn the robot and what its compass sensor then measures.
 * setWheels() and sense() first call advanceTo(), which integrates the heading up to now with the
 * speeds in force until then. sensorReading() keeps no state and turns a heading into counts. All
 * times must come from one clock, and the noise is drawn from the one generator, so the order of
 * sense() calls decides which noise each gets.
 */
#include "robot_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double Pi = 3.14159265358979323846;

// Clamped before rounding, so the cast cannot overflow: 40000 gives 32767.
std::int16_t clampToInt16(double value) {
    const double lo = std::numeric_limits<std::int16_t>::min();
    const double hi = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(std::lround(std::clamp(value, lo, hi)));
}
} // namespace

// fmod keeps the sign of its argument: 725 gives 5, while -30 stays -30 and needs the added turn
// to become 330.
double normalizedHeading(double degrees) {
    double h = std::fmod(degrees, 360.0);
    if (h < 0.0)
        h += 360.0;
    // fmod of a tiny negative number plus 360 can round to exactly 360.
    return h >= 360.0 ? 0.0 : h;
}

// With the default settings, no noise and heading 90: the field is (300, 0), the offset makes it
// (340, -25), so s1 = 25 and s2 = 340.
SensorSample sensorReading(double headingDeg, const ModelSettings &settings, double noise1,
                           double noise2, double meanWheelSpeed) {
    const double h = normalizedHeading(headingDeg);
    const double rad = h * Pi / 180.0;
    double fx = settings.fieldCounts * std::sin(rad);
    double fy = settings.fieldCounts * std::cos(rad);
    if (settings.softScaleX != 1 || settings.softScaleY != 1) {
        // R(a) diag(sx, sy) R(-a): into the distortion's axes, scaled, and back.
        const double a = settings.softAngle * Pi / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        const double u = (c * fx + s * fy) * settings.softScaleX;
        const double v = (-s * fx + c * fy) * settings.softScaleY;
        fx = c * u - s * v;
        fy = s * u + c * v;
    }
    const double x = fx + settings.offsetX + settings.motorFieldX * meanWheelSpeed;
    const double y = fy + settings.offsetY + settings.motorFieldY * meanWheelSpeed;

    SensorSample sample;
    // A heading of 359.97 rounds to 3600 tenths; the remainder brings it back to 0.
    sample.headingTenths = static_cast<int>(std::lround(h * 10.0)) % 3600;
    sample.s1 = clampToInt16(-y + noise1);
    sample.s2 = clampToInt16(x + noise2);
    return sample;
}

RobotModel::RobotModel(const ModelSettings &settings)
    : settings_(settings), rng_(settings.seed), heading_(normalizedHeading(settings.startHeading)) {
}

// The first call just sets the starting time, so the clock's own start value does not count as
// motion. A time that is not later changes nothing.
void RobotModel::advanceTo(double now) {
    if (!started_) {
        started_ = true;
        lastUpdate_ = now;
        return;
    }
    const double dt = now - lastUpdate_;
    if (dt <= 0.0)
        return;
    lastUpdate_ = now;
    const double leftTarget = left_ * (1.0 + settings_.leftBiasPercent / 100.0);
    const double rightTarget = right_;
    // Standing still, friction holds a small difference back; rolling, any difference turns.
    const auto rate = [this](double left, double right) {
        // With a dead band of 3, speeds 2,0 are held (difference 2, mean 1), but 11,9 turn because
        // the mean is 10. A dead band of 0 holds nothing.
        const double difference = left - right;
        const bool held = std::abs(difference) < settings_.deadBand &&
                          std::abs(left + right) / 2 < settings_.deadBand;
        return held ? 0.0 : settings_.turnRate * difference;
    };
    // Without lag the speeds are constant over dt, so one multiplication is exact.
    if (settings_.turnLagMs <= 0) {
        leftActual_ = leftTarget;
        rightActual_ = rightTarget;
        heading_ = normalizedHeading(heading_ + rate(leftActual_, rightActual_) * dt);
        return;
    }
    // The lag and the dead band together have no closed form: steps of a millisecond at most.
    const double tau = settings_.turnLagMs / 1000.0;
    // dt is above 0 here, so there is at least one step to divide by: 2.5 ms gives 3 steps.
    const int steps = static_cast<int>(std::ceil(dt / 0.001));
    const double h = dt / steps;
    const double keep = std::exp(-h / tau);
    double heading = heading_;
    for (int i = 0; i < steps; ++i) {
        const double left0 = leftActual_, right0 = rightActual_;
        leftActual_ = leftTarget + (leftActual_ - leftTarget) * keep;
        rightActual_ = rightTarget + (rightActual_ - rightTarget) * keep;
        // The mean of the speeds before and after the step stands for the whole step.
        heading += rate((left0 + leftActual_) / 2, (right0 + rightActual_) / 2) * h;
    }
    heading_ = normalizedHeading(heading);
}

// The time already passed must be counted with the old speeds before they are replaced.
void RobotModel::setWheels(int left, int right, double now) {
    advanceTo(now);
    left_ = left;
    right_ = right;
    // Without lag the new speeds hold at once, even for a sense() at this same time, when
    // advanceTo() returns early.
    if (settings_.turnLagMs <= 0) {
        leftActual_ = left * (1.0 + settings_.leftBiasPercent / 100.0);
        rightActual_ = right;
    }
}

// Absolute speeds are averaged, so 4,-4 counts as 4 for the motor field, not as 0.
SensorSample RobotModel::sense(double now) {
    advanceTo(now);
    double n1 = 0;
    double n2 = 0;
    if (settings_.noiseCounts > 0) {
        std::uniform_int_distribution<int> noise(-settings_.noiseCounts, settings_.noiseCounts);
        n1 = noise(rng_);
        n2 = noise(rng_);
    }
    if (settings_.noiseSigma > 0) {
        std::normal_distribution<double> noise(0, settings_.noiseSigma);
        n1 += noise(rng_);
        n2 += noise(rng_);
    }
    return sensorReading(heading_, settings_, n1, n2,
                         (std::abs(leftActual_) + std::abs(rightActual_)) / 2);
}
