#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// An exchange log (--log) read back to be shown beside the recording of the same run: each
// line's time on the monotonic clock, its event word and its text. Each "link-opened" begins
// a run, as "Start" began the recording's run a moment before, and the lines of a run are
// placed on the recording's time line from there.
class PlayedLog {
public:
    struct Line {
        std::int64_t us;
        QString event;
        QString text;
        double t = 0; // on the recording's time line, once placed
    };

    // At most this much is read: a log a hundred times longer than an hour's is no log.
    static constexpr qint64 kMaxBytes = 512LL << 20;

    // On failure *error says why, with the line number where a line is to blame.
    bool read(const QString &path, QString *error);
    // Places the lines on the time line: run i begins at runStarts[i]. Lines before the first
    // "link-opened" belong to the first run.
    void place(const std::vector<double> &runStarts);

    const std::vector<Line> &lines() const { return lines_; }
    // The first line at or after t.
    std::size_t lineAt(double t) const;

private:
    std::vector<Line> lines_;
};
