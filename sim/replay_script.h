#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The sensor side of a recorded run (robot-compass --record), played back one scan at a
// time: each sensor read gets the next row's heading, s1 and s2, and a row whose scan
// brought no reading gets no answer, as the robot gave none.
class ReplayScript {
public:
    struct Row {
        bool reading = false;
        int headingTenths = 0;
        std::int16_t s1 = 0, s2 = 0;
    };

    // Reads the recording's rows; needs the columns heading_deg, s1, s2 and reading, found
    // by their names in the header. On failure *error says which line is wrong and why.
    bool parse(const QByteArray &csv, QString *error);
    // Reads a regular file of at most kMaxBytes (a pipe or a device is refused unopened).
    bool load(const QString &path, QString *error);
    // A day of scans at ten a second, with room to spare: about 80 bytes a row.
    static constexpr qint64 kMaxBytes = 128LL * 1024 * 1024;

    // Starts again at the first row after the last one, instead of ending.
    void setLoop(bool loop) { loop_ = loop; }

    // The row for the next sensor read, or nothing once the rows have run out.
    std::optional<Row> next();
    bool ended() const { return !loop_ && at_ >= rows_.size(); }
    // Called once, as the last row is handed out (never with setLoop), with the rows played.
    void setOnEnded(std::function<void(std::size_t rows)> onEnded) {
        onEnded_ = std::move(onEnded);
    }
    std::size_t size() const { return rows_.size(); }

private:
    std::vector<Row> rows_;
    std::size_t at_ = 0;
    bool loop_ = false;
    std::function<void(std::size_t)> onEnded_;
};
