#pragma once

#include "robot_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

// "i:" and the six bytes heading (high, low), s1 (high, low), s2 (high, low) as two
// upper-case hexadecimal digits each, separated by spaces: 19 characters.
QByteArray encodeSensorBody(const SensorSample &sample);

// The robot's answer to each command body. Every body gets exactly one reply frame
// "<" body ">"; no reply body holds "<" or ">".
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

    // The full reply frame for one command body received at time now (seconds).
    QByteArray handle(const QByteArray &body, double now);

private:
    RobotModel &model_;
    bool testMode_;
};
