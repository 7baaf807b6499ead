#pragma once

#include "robot_model.h"

#include <QString>
#include <optional>
#include <random>

// A compass sensor that fails on demand, some seconds after the first drive command: it
// repeats its last reading (frozen), reads a heading at random each time (jumping: a loose
// wire), or turns the other way from the robot (wrong way: mounted upside down).
class SensorFault {
public:
    enum class Kind { None, Frozen, Jumping, WrongWay };

    SensorFault() = default;
    SensorFault(Kind kind, double afterSeconds, std::uint32_t seed = 1)
        : kind_(kind), after_(afterSeconds), rng_(seed) {}

    // "frozen,S", "jumping,S" or "wrong-way,S"; nothing, with why, when it is none of them.
    static std::optional<SensorFault> parse(const QString &text, QString *why = nullptr);
    static const char *name(Kind kind);

    Kind kind() const { return kind_; }
    double afterSeconds() const { return after_; }

    // A drive command arrived at now: the first one starts the fault's clock.
    void driveCommanded(double now);
    // What the sensor reads at now, the robot at trueHeading; the model's reading beside.
    SensorSample read(const SensorSample &model, double trueHeading, const ModelSettings &settings,
                      double now);
    // True once, at the first reading the fault changed: for the trace.
    bool takeStarted() {
        const bool s = started_ && !told_;
        told_ = told_ || started_;
        return s;
    }

private:
    Kind kind_ = Kind::None;
    double after_ = 0;
    std::mt19937 rng_{1};
    std::optional<double> firstDrive_;
    bool started_ = false, told_ = false;
    SensorSample last_;
    bool haveLast_ = false;
    double mirror_ = 0; // the wrong way turns about the heading at the fault
};
