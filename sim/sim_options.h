#pragma once

#include "robot_model.h"
#include "sensor_fault.h"

#include <QString>
#include <QStringList>
#include <optional>

struct SimOptions {
    ModelSettings model;
    std::optional<std::uint32_t> seed; // nothing: pick one at random
    QString linkPath;                  // empty: no symlink
    bool testMode = false;
    bool silent = false;
    bool baudPace = false;
    bool garbage = false;
    bool trace = false;
    int replyDelayMs = 0;
    QString replayPath; // empty: sensor reads answered by the model
    bool replayLoop = false;
    SensorFault sensorFault; // none unless --sensor-fault
};

struct SimOptionsResult {
    enum class Status { Run, Help, Version, Error };
    Status status = Status::Error;
    SimOptions options;
    QString text; // help text for Help, "robot-sim VERSION" for Version, the complaint for Error
};

// Parses the command line (arguments[0] is the program name). Prints nothing.
SimOptionsResult parseSimOptions(const QStringList &arguments);
