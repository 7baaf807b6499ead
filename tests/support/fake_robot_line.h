#pragma once

#include "fake_serial_port.h"
#include "port_map.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A robot on an in-process serial line, for the logic without a window: port 1 opens a device
// file made here, and the robot answers every sensor read with one reading and every other
// command with "<ok>".
struct FakeRobotLine {
    explicit FakeRobotLine(const QByteArray &reading = "<i:01 2C FF 38 00 64>");
    ~FakeRobotLine();

    // What the robot heard after the first `from` frames, the scans' sensor commands left out.
    QStringList operatorFramesFrom(int from) const;
    int frameCount() const { return static_cast<int>(port.writtenFrames().size()); }

    QTemporaryDir dir;
    QString device;
    PortMap ports;
    FakeSerialPort port;
};
