#pragma once

#include "replay_script.h"
#include "robot_model.h"
#include "sensor_fault.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// "i:" and the six bytes heading (high, low), s1 (high, low), s2 (high, low) as two
// upper-case hexadecimal digits each, separated by spaces: 19 characters.
QByteArray encodeSensorBody(const SensorSample &sample);

// The robot's answer to each command body. Every body gets exactly one reply frame
// "<" body ">"; no reply body holds "<" or ">". A replay changes that: a recorded scan
// without a reading gets no answer, nor does anything once the recording has run out.
class RobotProtocol {
public:
    enum class Kind { Greeting, Setting, Stop, Drive, SensorSelect, SensorRead, Unknown };

    RobotProtocol(RobotModel &model, bool testMode) : model_(model), testMode_(testMode) {}

    static Kind classify(const QByteArray &body);

    // The command bodies the simulator answers, for --help and the README: the bodies as
    // sent inside "[" "]" (examples of each), the reply, and what the simulated robot does.
    struct Command {
        Kind kind;
        QList<QByteArray> bodies;
        QString reply;
        QString effect;
    };
    static const QList<Command> &commands();
    // commands() as lines of text, one command a line.
    static QString commandsText();

    // Sensor reads answered from a recording instead of the model; nullptr: the model.
    void setReplay(ReplayScript *replay) { replay_ = replay; }
    // A sensor that fails on demand; nullptr: none.
    void setSensorFault(SensorFault *fault) { fault_ = fault; }
    // The fault's name, once, at the first reading it changed: for the trace.
    std::optional<QByteArray> takeFaultStarted() {
        if (!fault_ || !fault_->takeStarted())
            return std::nullopt;
        return QByteArray(SensorFault::name(fault_->kind()));
    }

    // The full reply frame for one command body received at time now (seconds); empty when
    // there is no answer.
    QByteArray handle(const QByteArray &body, double now);

    // The model's true heading at the last sensor read it answered, once: for the trace.
    std::optional<double> takeTrueHeading() {
        std::optional<double> h = trueHeading_;
        trueHeading_.reset();
        return h;
    }

    // The simulated robot's true make-up, one line for the trace, so that what a program
    // learns of the robot can be judged against it: "turn-rate DEG turn-lag-ms MS dead-band N
    // wheel-bias PCT motor-field X,Y field COUNTS offset X,Y".
    QByteArray truthText() const;

private:
    RobotModel &model_;
    ReplayScript *replay_ = nullptr;
    SensorFault *fault_ = nullptr;
    bool testMode_;
    std::optional<double> trueHeading_;
};
