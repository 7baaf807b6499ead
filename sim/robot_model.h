#pragma once

#include <cstdint>
#include <random>

struct ModelSettings {
    double fieldCounts = 300.0; // horizontal earth field as the sensor sees it
    // Hard-iron offset in the host's frame (x = s2, y = -s1): the host corrects it by
    // entering the negated values as its offsets.
    double offsetX = 40.0;
    double offsetY = -25.0;
    int noiseCounts = 2;   // each component gets uniform noise in [-noise, +noise]
    double noiseSigma = 0; // and Gaussian noise of this standard deviation, counts
    // Soft iron: the field is scaled softScaleX along the axis at softAngle degrees
    // (counter-clockwise from +x) and softScaleY across it before the offset is added.
    double softScaleX = 1, softScaleY = 1, softAngle = 0;
    double turnRate = 5.0; // degrees per second per unit of (left - right)
    // A robot that is hard to steer: the wheels reach a new speed with this time constant
    // (0: at once); a wheel-speed difference below deadBand turns nothing while the robot
    // stands (rolls slower than deadBand); the left wheel runs
    // leftBiasPercent faster than told; the motors add motorField{X,Y} counts to the field
    // (host frame) per unit of the mean wheel speed, whichever way the wheels run.
    double turnLagMs = 0;
    double deadBand = 0;
    double leftBiasPercent = 0;
    double motorFieldX = 0, motorFieldY = 0;
    double startHeading = 0.0; // degrees
    std::uint32_t seed = 1;
};

struct SensorSample {
    int headingTenths = 0; // 0..3599
    std::int16_t s1 = 0;
    std::int16_t s2 = 0;
};

// Sensor counts for a robot at headingDeg with the given field, offset and noise.
//
// Axis convention: the sensor is mounted so that the host's mapping x = s2, y = -s1 gives
// the field vector S F (sin h, cos h) + offset, S the soft-iron scaling (none by default). Once the
// offset is removed, its bearing measured from +y towards +x is the heading h itself, so the
// compass follows the robot. Each component is clamped to the int16 range. The noise is added to s1
// and s2 before they are rounded.
SensorSample sensorReading(double headingDeg, const ModelSettings &settings, double noise1 = 0,
                           double noise2 = 0, double meanWheelSpeed = 0);

// Heading in [0, 360).
double normalizedHeading(double degrees);

// A differential-drive robot that only turns in place as far as the compass is concerned:
// the heading rate is proportional to the wheel difference, so "=4,-4" turns clockwise
// (heading increasing) and "=-4,4" anticlockwise. Time is seconds on any monotonic clock
// the caller chooses; the heading is integrated up to each call. With a turn lag the wheels'
// actual speeds follow the commanded ones (the left one biased) as a first-order lag; the
// heading turns at turnRate times their difference unless that is below the dead band.
class RobotModel {
public:
    explicit RobotModel(const ModelSettings &settings = {});

    void setWheels(int left, int right, double now);
    void stop(double now) { setWheels(0, 0, now); }

    void advanceTo(double now);
    double heading() const { return heading_; }
    int leftWheel() const { return left_; }
    int rightWheel() const { return right_; }
    // The speeds the wheels actually run at now (bias and lag included).
    double leftActual() const { return leftActual_; }
    double rightActual() const { return rightActual_; }

    // Advances to now and measures the field, noise included.
    SensorSample sense(double now);

    const ModelSettings &settings() const { return settings_; }

private:
    ModelSettings settings_;
    std::mt19937 rng_;
    double heading_ = 0.0;
    double lastUpdate_ = 0.0;
    bool started_ = false;
    int left_ = 0;
    int right_ = 0;
    double leftActual_ = 0;
    double rightActual_ = 0;
};
