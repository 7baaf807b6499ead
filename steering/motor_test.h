#pragma once

#include "automatic_mode.h"

#include <functional>
#include <optional>
#include <vector>

namespace steering {

// A field vector as the compass sees it (the corrected x and y, counts).
struct Field {
    double x = 0, y = 0;
};

struct MotorTestSettings {
    double settleSeconds = 1.0;  // after each change of speed, before the field is recorded
    double measureSeconds = 0.5; // the field is averaged over this long
};

// The motors' own field, as a motor test found it: the shift per unit of wheel speed of a
// wheel running forward and of one running back (counts, in the field's frame).
struct MotorField {
    Field forward, back;
    // The shift the wheels at left and right add to the field: each wheel its half.
    Field shift(int left, int right) const;
};

// What a motor test found.
struct MotorTestResult {
    struct Step {
        int speed = 0;      // both wheels; negative: back
        Field shift;        // from the field at rest
        double share = 0;   // of the field at rest
        double degrees = 0; // what it turns the bearing by, at this heading
    };
    std::vector<Step> steps;
    Field rest;
    double worstShare = 0, worstDegrees = 0;
    bool measurable = false;     // the shift stands clear of the readings' noise
    MotorField field;            // fitted, when measurable
    double restMovedDegrees = 0; // the bearing at rest, last against first
    // More than this between the bearing at rest before and after: the robot turned.
    static constexpr double kTurnedDegrees = 5;
    // More than this of heading is not "fine", whatever the share of the field.
    static constexpr double kFineDegrees = 5;
    // ArduPilot's bands: under 30% fine, 30 to 60% doubtful, over 60% move the sensor.
    QString verdict() const;
};

// With the robot's wheels lifted off the ground, runs both wheels forward and back at a few
// speeds up to the move speed, recording the field at rest and, after it has settled, at
// each speed. The field comes from fieldNow() at each step (the reading the step is for).
class MotorTest : public AutomaticMode {
public:
    static constexpr double kFineShare = 0.30;
    static constexpr double kDoubtfulShare = 0.60;

    MotorTest(const DriveLimits &limits, std::function<std::optional<Field>()> fieldNow,
              const MotorTestSettings &settings = {});

    ModeStep step(double heading, double t) override;
    QString stateText() const override;
    // The wheels turn nothing (lifted), or the robot drives straight: no direction watch.
    bool watchesDirection() const override { return false; }

    // The bearing of a field vector, degrees from +y towards +x, 0 .. 360.
    static double bearingOf(const Field &f);

    // The speeds in order: 0 (rest), forward and back at each speed, 0 again.
    const std::vector<int> &plan() const { return plan_; }
    const MotorTestResult &result() const { return result_; }
    bool succeeded() const { return done_; }

private:
    MotorTestResult evaluate() const;

    std::function<std::optional<Field>()> fieldNow_;
    MotorTestSettings settings_;
    std::vector<int> plan_;
    std::size_t index_ = 0;
    bool started_ = false, done_ = false;
    double stepT_ = 0;
    // The fields recorded at each step of the plan: their sums and counts.
    std::vector<Field> sums_;
    std::vector<int> counts_;
    std::vector<Field> restSamples_; // for the noise of the readings
    MotorTestResult result_;
};

} // namespace steering
