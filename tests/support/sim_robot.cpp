#include "sim_robot.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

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

QList<QByteArray> SimRobot::traced(const QByteArray &direction) {
    // "1234567890 cmd [t]" and "1234567932 reply <ok robot-sim>" (common/trace_line.h)
    static const QRegularExpression line(QStringLiteral("^([0-9]+) (cmd|reply) (.*)$"));
    QList<QByteArray> out;
    // Only whole lines: the last one may still be on its way.
    const QByteArray all = trace();
    const QByteArray complete = all.left(all.lastIndexOf('\n') + 1);
    for (const QByteArray &text : complete.split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(text));
        if (m.hasMatch() && m.captured(2).toLatin1() == direction)
            out.append(m.captured(3).toLatin1());
    }
    return out;
}
