#pragma once

#include "recorded_scan.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// A recording opened for playing: the file mapped into memory and an index of where each row
// begins and when it falls on the time line, so that a recording of an hour (900,000 rows)
// opens and seeks at once; a row's values are read only when it is played. Runs follow one
// another (a "run_s" that goes back starts the next run) with the real pause between them
// shown as kMaxGapSeconds at most.
class RecordingIndex {
public:
    static constexpr double kMinGapSeconds = 0.5, kMaxGapSeconds = 3;
    // Rows read whole at open, so that a file that is no recording is refused at once.
    static constexpr int kCheckedRows = 1000;

    struct Run {
        std::size_t firstRow;
        double startT;      // time line seconds of the run's "run_s" 0
        double pauseBefore; // the real pause since the run before ended, seconds (0 for the first)
    };

    RecordingIndex() = default;
    RecordingIndex(const RecordingIndex &) = delete;
    RecordingIndex &operator=(const RecordingIndex &) = delete;

    // On failure *error says why, with the line number where a line is to blame.
    bool open(const QString &path, QString *error);
    void close();
    bool isOpen() const { return data_ != nullptr; }
    QString path() const { return path_; }

    std::size_t rows() const { return times_.size(); }
    // Time line seconds of row i (0 for the first row).
    double time(std::size_t i) const { return times_[i]; }
    double duration() const { return times_.empty() ? 0 : times_.back(); }
    // The first row at or after t; rows() when none.
    std::size_t rowAt(double t) const;
    const std::vector<Run> &runs() const { return runs_; }
    // The run row i belongs to.
    std::size_t runOf(std::size_t row) const;
    // Reads row i whole; false with *error ("line N: ...") when it is no recording row.
    bool read(std::size_t i, RecordedScan *scan, QString *error) const;
    // Only the UTC time of row i.
    std::optional<std::int64_t> utcOf(std::size_t i) const;
    // The file's line number of row i (the header is line 1).
    std::size_t lineOf(std::size_t i) const { return i + 2; }

private:
    bool index(QString *error);

    QString path_;
    QFile file_;
    const char *data_ = nullptr;
    qint64 size_ = 0;
    std::vector<std::int64_t> offsets_; // where each row begins, and one past the last
    std::vector<double> times_;
    std::vector<Run> runs_;
};
