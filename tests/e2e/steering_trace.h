#pragma once

#include "sim_robot.h"
#include "trace_lines.h"

#include <QByteArray>
#include <QList>

// What the simulated robot's trace tells of the steering.

// The commands that move or stop the wheels, in the order the simulated robot got them.
inline QList<QByteArray> driveCommands(SimRobot &sim) {
    QList<QByteArray> out;
    for (const QByteArray &c : sim.commands())
        if (c == "[s]" || c.startsWith("[="))
            out.append(c);
    return out;
}

// Microseconds from `from` (the monotonic clock the trace keeps) to the first "[s]" the robot
// got after it; -1 if none came.
inline long long stopAfter(SimRobot &sim, long long from) {
    for (const TraceLine &line : only(traceLines(sim.trace()), "cmd"))
        if (line.micros >= from && line.text == "[s]")
            return line.micros - from;
    return -1;
}

// When the simulated sensor's fault (robot-sim --sensor-fault) began; -1 before.
inline long long faultBegan(SimRobot &sim) {
    const QList<TraceLine> faults = only(traceLines(sim.trace()), "fault");
    return faults.isEmpty() ? -1 : faults.first().micros;
}
