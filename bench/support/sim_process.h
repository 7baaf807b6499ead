#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

// robot-sim run as a child process, its trace going to a file that is read as it grows.
class SimProcess {
public:
    // What the trace has shown so far.
    struct Traffic {
        long long sensorReplies = 0; // replies to [[iC0?6]]: completed scans
        long long commands = 0;
        // Wire lengths of one scan's four frames, from the first scan seen (0 until then).
        int selectLength = 0, ackLength = 0, readLength = 0, sensorLength = 0;
        int scanBytes() const { return selectLength + ackLength + readLength + sensorLength; }
        // With recordGaps: seconds from each reply to the command that followed it, as
        // robot-sim saw them, split by the two turns of a scan.
        std::vector<double> ackToRead;      // [[iC0=2]]'s reply to the next [[iC0?6]]
        std::vector<double> sensorToSelect; // [[iC0?6]]'s reply to the next [[iC0=2]]
    };

    SimProcess();
    ~SimProcess();

    // Starts robot-sim with --trace (into $BENCH_SIM_TRACE if set) and these options; returns once
    // it has announced its terminal (or failed: error() says why).
    bool start(const QStringList &options);
    void stop();

    QString slavePath() const { return slavePath_; }
    // The trace's file: "<microseconds on CLOCK_MONOTONIC> cmd|reply <frame>" lines.
    QString tracePath() const { return trace_.fileName(); }
    QString error() const { return error_; }
    // Keeps the gaps of every scan from now on (memory grows with the scans).
    void recordGaps(bool on) { recordGaps_ = on; }
    // Reads whatever the trace has gained since the last call.
    const Traffic &traffic();

    // Where robot-sim is: $ROBOT_SIM, else the one built with the benchmarks.
    static QString program();

private:
    void scan(const QByteArray &line);

    QProcess process_;
    QTemporaryDir dir_;
    QFile trace_;
    QByteArray partial_;
    QByteArray lastCommand_;
    QByteArray repliedCommand_; // the command of the latest reply
    double lastReplyAt_ = -1;
    bool recordGaps_ = false;
    bool scanSeen_ = false;
    Traffic traffic_;
    QString slavePath_;
    QString error_;
};
