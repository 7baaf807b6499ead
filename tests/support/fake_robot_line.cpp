/*
 * Answers each written frame in-process, telling the sensor read from everything else by comparing
 * the whole frame.
 */
#include "fake_robot_line.h"

#include <QFile>

FakeRobotLine::FakeRobotLine(const QByteArray &reading)
    : device(dir.filePath(QStringLiteral("ttyUSB0"))) {
    ports.map(1, device);
    // The temporary QFile closes as the statement ends, leaving an empty file at the mapped path.
    QFile(device).open(QIODevice::WriteOnly);
    port.setAutoReply([reading](const QByteArray &frame) -> QByteArray {
        return frame == "[[iC0?6]]" ? reading : QByteArray("<ok>");
    });
}

FakeRobotLine::~FakeRobotLine() {
    QFile::remove(device);
}

QStringList FakeRobotLine::operatorFramesFrom(int from) const {
    QStringList frames = port.writtenFrames().mid(from);
    frames.removeAll(QStringLiteral("[[iC0=2]]"));
    frames.removeAll(QStringLiteral("[[iC0?6]]"));
    return frames;
}
