#pragma once

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

// robot-sim with --trace into a file of its own, read for the truth: the true heading after
// every sensor read and the time each command reached it.
class TracedSim {
public:
    struct Truth {
        long long micros;
        double heading;
    };

    ~TracedSim();
    bool start(const QStringList &options, QString *error);
    QString slavePath() const { return slavePath_; }

    // Everything traced so far.
    std::vector<Truth> truths();
    std::optional<double> trueHeading();
    // When robot-sim got its first "[s]" at or after micros (CLOCK_MONOTONIC).
    std::optional<long long> stopAfter(long long micros);
    // Lengths of one exchange on the line, microseconds: a sensor select's command to the
    // read's command after it, as robot-sim saw them.
    std::vector<double> exchangeMicros();
    // The robot's true make-up from the trace's first line: "turn-rate" 5, "turn-lag-ms"
    // 150, "dead-band" 2, ... (empty before the first command).
    QMap<QString, QString> robotTruth();

private:
    QByteArray read();

    QProcess process_;
    QTemporaryDir dir_;
    QString slavePath_;
};
