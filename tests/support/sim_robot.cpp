/*
 * Runs robot-sim as a child process: the first line of its standard output names the device, and
 * its standard error is gathered into one growing trace, from which commands and replies are
 * filtered. start() comes first; finish() or kill() ends the run and collects the rest of the
 * trace.
 */
#include "sim_robot.h"

#include "trace_lines.h"

#include <QDeadlineTimer>

namespace {
constexpr int kProcessWaitMs = 5000;
} // namespace

SimRobot::SimRobot() {
    QObject::connect(&process_, &QProcess::readyReadStandardError,
                     [this] { trace_ += process_.readAllStandardError(); });
}

SimRobot::~SimRobot() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kProcessWaitMs);
    }
}

QString SimRobot::start(const QStringList &options) {
    process_.start(QStringLiteral(ROBOT_SIM_PATH),
                   QStringList{QStringLiteral("--trace")} + options);
    if (!process_.waitForStarted(kProcessWaitMs))
        return QString();
    const QDeadlineTimer deadline(kProcessWaitMs);
    while (!process_.canReadLine() && !deadline.hasExpired()) {
        // One deadline covers all the waits: if half a line came after 2000 ms, the next wait
        // lasts at most 3000.
        if (!process_.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return QString::fromLocal8Bit(process_.readLine()).trimmed();
}

bool SimRobot::finish() {
    process_.terminate();
    const bool ended = process_.waitForFinished(kProcessWaitMs);
    trace_ += process_.readAllStandardError();
    return ended && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
}

void SimRobot::kill() {
    process_.kill();
    process_.waitForFinished(kProcessWaitMs);
    trace_ += process_.readAllStandardError();
}

QByteArray SimRobot::trace() {
    trace_ += process_.readAllStandardError();
    return trace_;
}

QList<QByteArray> SimRobot::commands() {
    return traced("cmd");
}

QList<QByteArray> SimRobot::replies() {
    return traced("reply");
}

// Filters the whole trace afresh on each call. Lines without a leading number or without text are
// skipped; "1500 cmd abc" yields "abc" for "cmd".
QList<QByteArray> SimRobot::traced(const QByteArray &direction) {
    QList<QByteArray> out;
    for (const TraceLine &line : only(traceLines(trace()), direction)) {
        if (line.micros >= 0 && !line.text.isEmpty())
            out.append(line.text);
    }
    return out;
}
