#pragma once

#include "automatic_mode.h"
#include "calibration_samples.h"
#include "motor_test.h"
#include "robot_model.h"
#include "vector_math.h"

#include <vector>

// A mode driving robot-sim's model in a closed loop: a reading every scan period, the
// bearing of the offset-corrected vector as the heading, each order applied a few
// milliseconds later (the exchange), the model's true heading kept beside.
struct RobotLoop {
    explicit RobotLoop(const ModelSettings &settings, double scanSeconds = 0.1)
        : model(settings), scan(scanSeconds) {
        model.setWheels(0, 0, 0.0);
    }

    struct Tick {
        double t, bearing, truth;
        steering::DriveOrder order;
    };

    // The corrected bearing now (the true offset removed, no soft iron), or with raw set the
    // bearing of the raw vector, as the program has it before any calibration (offsets 0).
    double read() {
        const SensorSample s = model.sense(t);
        rawX = s.s2;
        rawY = -float(s.s1);
        if (raw)
            return VectorBearing(rawX, rawY);
        const float x = float(s.s2) - float(model.settings().offsetX);
        const float y = -float(s.s1) - float(model.settings().offsetY);
        return VectorBearing(x, y);
    }

    // The field the program sees along with read()'s bearing.
    steering::Field field() const {
        if (raw)
            return {rawX, rawY};
        return {rawX - model.settings().offsetX, rawY - model.settings().offsetY};
    }

    // Runs the mode until it finishes or the time is up; true if it finished.
    bool run(steering::AutomaticMode &mode, double seconds) {
        const double end = t + seconds;
        while (t < end) {
            const double bearing = read();
            const steering::ModeStep step = mode.step(bearing, t);
            ticks.push_back({t, bearing, model.heading(), step.order});
            const steering::DriveOrder order = step.finished ? steering::DriveOrder{} : step.order;
            model.setWheels(order.left, order.right, t + kExchangeSeconds);
            // A timed stop before the next reading, as the supervisor sends it.
            if (!step.finished && step.stopAfter > 0 && step.stopAfter < scan)
                model.setWheels(0, 0, t + step.stopAfter + kExchangeSeconds);
            if (step.finished) {
                outcome = step.outcome;
                return true;
            }
            t += scan;
        }
        return false;
    }

    // Lets the robot come to rest with the wheels stopped.
    void settle(double seconds = 1.0) {
        t += seconds;
        model.advanceTo(t);
    }

    static constexpr double kExchangeSeconds = 0.004;
    RobotModel model;
    double scan;
    double t = 0.0;
    float rawX = 0, rawY = 0;
    bool raw = false;
    std::vector<Tick> ticks;
    QString outcome;
};

// robot-sim's hard-to-steer robot, as the benchmark has it (soft iron aside).
inline ModelSettings hardToSteer(std::uint32_t seed = 1) {
    ModelSettings s;
    s.noiseCounts = 0;
    s.noiseSigma = 3;
    s.turnLagMs = 150;
    s.deadBand = 2;
    s.seed = seed;
    return s;
}
