/*
 * Runs robot-sim as a child process, its trace going to a file in a temporary directory, and
 * answers questions about the run from that file. Each query reads the whole file again through
 * read() and picks lines by their second word, so an answer covers what was traced up to that
 * call. Before start() there is no file and the queries come back empty.
 */
#include "traced_sim.h"

#include "form1_rig.h"
#include "sim_process.h"

#include <QFile>

// The process is ended here because dir_ is destroyed before process_: nothing may still be
// writing the trace when its directory is removed.
TracedSim::~TracedSim() {
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(2000))
            process_.kill();
        process_.waitForFinished(2000);
    }
}

bool TracedSim::start(const QStringList &options, QString *error) {
    process_.setStandardErrorFile(dir_.filePath(QStringLiteral("trace.log")));
    process_.start(SimProcess::program(), QStringList{QStringLiteral("--trace")} + options);
    if (!Form1Rig::runUntil([this] { return process_.canReadLine(); }, 5, 5000)) {
        *error = QStringLiteral("robot-sim did not start: %1").arg(process_.errorString());
        return false;
    }
    slavePath_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
    return true;
}

QByteArray TracedSim::read() {
    QFile file(dir_.filePath(QStringLiteral("trace.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray all = file.readAll();
    // robot-sim may be in the middle of a line, so what follows the last line break is dropped;
    // without a line break, -1 + 1 = 0 keeps nothing.
    return all.left(all.lastIndexOf('\n') + 1);
}

std::vector<TracedSim::Truth> TracedSim::truths() {
    std::vector<Truth> out;
    for (const QByteArray &line : read().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 3 && w[1] == "true")
            out.push_back({w[0].toLongLong(), w[2].toDouble()});
    }
    return out;
}

std::optional<double> TracedSim::trueHeading() {
    const std::vector<Truth> all = truths();
    if (all.empty())
        return std::nullopt;
    return all.back().heading;
}

std::optional<long long> TracedSim::stopAfter(long long micros) {
    for (const QByteArray &line : read().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() == 3 && w[1] == "cmd" && w[2] == "[s]" && w[0].toLongLong() >= micros)
            return w[0].toLongLong();
    }
    return std::nullopt;
}

std::vector<double> TracedSim::exchangeMicros() {
    // From the sensor select reaching robot-sim to the read that follows it: the select's
    // reply on its way back, the program's turn-around and the read on its way out.
    std::vector<double> out;
    // -1 means there is no select to measure from; a command other than the select or the read
    // sets it back, so an interrupted exchange is not counted. A select at 1000 and its read at
    // 5200 give 4200.
    long long selectAt = -1;
    for (const QByteArray &line : read().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() < 3 || w[1] != "cmd")
            continue;
        if (w[2] == "[[iC0=2]]")
            selectAt = w[0].toLongLong();
        else if (w[2] == "[[iC0?6]]" && selectAt >= 0)
            out.push_back(static_cast<double>(w[0].toLongLong() - selectAt));
        else
            selectAt = -1;
    }
    return out;
}

QMap<QString, QString> TracedSim::robotTruth() {
    QMap<QString, QString> out;
    for (const QByteArray &line : read().split('\n')) {
        const QList<QByteArray> w = line.split(' ');
        if (w.size() < 3 || w[1] != "robot")
            continue;
        // Names and values alternate from the third word on; a last name without a value is left
        // out.
        for (int i = 2; i + 1 < w.size(); i += 2)
            out.insert(QString::fromLatin1(w[i]), QString::fromLatin1(w[i + 1]));
        break;
    }
    return out;
}
