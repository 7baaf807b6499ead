/*
 * Runs robot-sim as a child process and counts its traffic from the trace file it writes. start()
 * launches it, waits for the terminal's path and opens the trace; traffic() then reads what has
 * been added and passes whole lines to scan(), which updates the running totals. Starting and
 * stopping wait in a local event loop, so the program's other events continue to be handled
 * meanwhile.
 */
#include "sim_process.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 5000;
} // namespace

SimProcess::SimProcess() = default;

SimProcess::~SimProcess() {
    stop();
}

QString SimProcess::program() {
    const QByteArray fromEnvironment = qgetenv("ROBOT_SIM");
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
#ifdef ROBOT_SIM_PATH
    return QStringLiteral(ROBOT_SIM_PATH);
#else
    return QStringLiteral("robot-sim");
#endif
}

bool SimProcess::start(const QStringList &options) {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    // BENCH_SIM_TRACE keeps the traces (numbered by run) for a closer look at the timing.
    static int runs = 0;
    const QString kept = qEnvironmentVariable("BENCH_SIM_TRACE");
    // The counter is shared by all instances, so a kept name such as "t" yields t.1, t.2 and so on
    // without overwriting within one run.
    const QString tracePath = kept.isEmpty() ? dir_.filePath(QStringLiteral("trace.log"))
                                             : QStringLiteral("%1.%2").arg(kept).arg(++runs);
    process_.setStandardErrorFile(tracePath);
    process_.start(program(), QStringList{QStringLiteral("--trace")} + options);

    // robot-sim prints its terminal's path as its first line.
    QEventLoop loop;
    // The timeout, a full line, an exit and an error all end the same loop; which one it was is
    // settled afterwards by whether a line can be read.
    QTimer::singleShot(kStartTimeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, &loop, [&] {
        if (process_.canReadLine())
            loop.quit();
    });
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process_, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // A start that failed at once has sent its signals before they were connected, and the loop
    // would then wait out the whole timeout.
    if (process_.state() != QProcess::NotRunning)
        loop.exec();
    if (!process_.canReadLine()) {
        error_ = QStringLiteral("%1 did not start: %2").arg(program(), process_.errorString());
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(process_.readLine().trimmed());
    trace_.setFileName(tracePath);
    if (!trace_.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read %1").arg(tracePath);
        return false;
    }
    return true;
}

void SimProcess::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    QEventLoop loop;
    QTimer::singleShot(kStopTimeoutMs, &loop, &QEventLoop::quit);
    // Connected before terminate(), so that the exit cannot be missed. The timer bounds the wait,
    // after which the child is killed.
    QObject::connect(&process_, &QProcess::finished, &loop, &QEventLoop::quit);
    process_.terminate();
    loop.exec();
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kStopTimeoutMs);
    }
}

const SimProcess::Traffic &SimProcess::traffic() {
    if (!trace_.isOpen())
        return traffic_;
    partial_ += trace_.readAll();
    qsizetype start = 0;
    for (qsizetype end; (end = partial_.indexOf('\n', start)) >= 0; start = end + 1)
        scan(partial_.mid(start, end - start));
    // Keeps an unfinished last line for the next call, where the rest of it is appended before
    // scanning.
    partial_.remove(0, start);
    return traffic_;
}

// Trace lines (common/trace_line.h): "<microseconds> cmd [body]" and "<microseconds> reply
// <body>".
void SimProcess::scan(const QByteArray &line) {
    const QByteArray timed = line.trimmed();
    const qsizetype space = timed.indexOf(' ');
    const double at = timed.left(space).toDouble() / 1e6;
    const QByteArray rest = timed.mid(space + 1);
    const qsizetype eventEnd = rest.indexOf(' ');
    const QByteArray event = rest.left(eventEnd);
    const QByteArray frame = eventEnd < 0 ? QByteArray() : rest.mid(eventEnd + 1);
    if (event == "cmd") {
        // A negative time means no reply has been seen yet, so there is no gap to measure. This
        // must run before lastCommand_ is replaced, and it looks at the command that was answered,
        // not merely the latest one.
        if (recordGaps_ && lastReplyAt_ >= 0) {
            if (repliedCommand_ == "[[iC0=2]]" && frame == "[[iC0?6]]")
                traffic_.ackToRead.push_back(at - lastReplyAt_);
            else if (repliedCommand_ == "[[iC0?6]]" && frame == "[[iC0=2]]")
                traffic_.sensorToSelect.push_back(at - lastReplyAt_);
        }
        lastCommand_ = frame;
        ++traffic_.commands;
        return;
    }
    if (event != "reply")
        return;
    lastReplyAt_ = at;
    // Remembered separately because lastCommand_ changes with the next command, while the gap
    // still belongs to this reply.
    repliedCommand_ = lastCommand_;
    if (lastCommand_ == "[[iC0?6]]") {
        ++traffic_.sensorReplies;
        // Requires a select's reply beforehand, so the four lengths describe a complete scan; from
        // then on they stay fixed.
        if (!scanSeen_ && traffic_.ackLength > 0) {
            traffic_.readLength = static_cast<int>(lastCommand_.size());
            traffic_.sensorLength = static_cast<int>(frame.size());
            scanSeen_ = true;
        }
    } else if (lastCommand_ == "[[iC0=2]]" && !scanSeen_) {
        traffic_.selectLength = static_cast<int>(lastCommand_.size());
        traffic_.ackLength = static_cast<int>(frame.size());
    }
}
