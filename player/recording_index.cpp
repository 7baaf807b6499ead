/*
 * Maps a recording into memory and builds, in one pass, parallel tables of row offsets and time
 * line seconds plus a list of runs. open() checks the file, maps it and calls index(); a failure
 * on the way leaves the object closed. Lookups by time and by run are binary searches over those
 * tables, while read() and utcOf() go back to the mapped bytes of one row. Neither checks its row
 * number, which must be below rows().
 */
#include "recording_index.h"

#include "recording_row.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>

namespace {

QString lineError(std::size_t line, const QString &why) {
    return QStringLiteral("line %1: %2").arg(line).arg(why);
}

} // namespace

bool RecordingIndex::open(const QString &path, QString *error) {
    close();
    path_ = path;
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    if (!info.isFile()) {
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    file_.setFileName(path);
    if (!file_.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, file_.errorString());
        return false;
    }
    size_ = file_.size();
    if (size_ == 0) {
        *error = QStringLiteral("%1 is empty: it is not a robot-compass recording").arg(path);
        file_.close();
        return false;
    }
    // Mapped, not read: the rows are touched only where they are indexed and played.
    data_ = reinterpret_cast<const char *>(file_.map(0, size_));
    if (!data_) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file_.errorString());
        file_.close();
        return false;
    }
    if (!index(error)) {
        *error = QStringLiteral("%1 is not a robot-compass recording: %2").arg(path, *error);
        // index() may stop halfway with rows already in the tables; this empties them along with
        // the mapping.
        close();
        return false;
    }
    return true;
}

void RecordingIndex::close() {
    if (data_)
        file_.unmap(reinterpret_cast<uchar *>(const_cast<char *>(data_)));
    data_ = nullptr;
    file_.close();
    size_ = 0;
    offsets_.clear();
    times_.clear();
    runs_.clear();
}

bool RecordingIndex::index(QString *error) {
    const char *const end = data_ + size_;
    const char *newline = static_cast<const char *>(std::memchr(data_, '\n', size_));
    const char *headerEnd = newline ? newline : end;
    if (!recordingrow::isHeader(data_, headerEnd)) {
        *error =
            lineError(1, QStringLiteral("it is not the header line \"utc,run_s,...,reading\""));
        return false;
    }
    // About 60 bytes a row: reserved once, not grown row by row.
    const std::size_t estimate = static_cast<std::size_t>(size_ / 50 + 16);
    offsets_.reserve(estimate);
    times_.reserve(estimate);
    const char *at = newline ? newline + 1 : end;
    std::int64_t runBaseMs = 0; // time line ms of the current run's run_s 0
    std::int64_t firstMs = 0, lastRunMs = 0;
    const char *lastRow = nullptr;
    while (at < end) {
        const char *lineEnd = static_cast<const char *>(std::memchr(at, '\n', end - at));
        if (!lineEnd)
            lineEnd = end; // a last row cut off without its line end is still a row if whole
        const std::size_t row = times_.size();
        if (lineEnd == at || (lineEnd - at == 1 && *at == '\r')) {
            *error = lineError(row + 2, QStringLiteral("an empty line"));
            return false;
        }
        const std::optional<std::int64_t> run = recordingrow::runMs(at, lineEnd);
        if (!run) {
            *error = lineError(row + 2, QStringLiteral("\"run_s\" is not seconds such as 12.345"));
            return false;
        }
        // Later rows have just their run_s checked here, so other faults in them show up when
        // read() gets there. A last row without a line end is parsed whole wherever it is, as it
        // may be cut short.
        if (row < static_cast<std::size_t>(kCheckedRows) || lineEnd == end) {
            RecordedScan scan;
            QString why;
            if (!recordingrow::parse(at, lineEnd, &scan, &why)) {
                *error = lineError(row + 2, why);
                return false;
            }
        }
        if (row == 0) {
            firstMs = *run;
            // A first run_s of 2.000 gives startT -2 and a base of -2000 ms, which puts row 0 at
            // time 0.
            runs_.push_back({0, -static_cast<double>(firstMs) / 1000, 0});
            runBaseMs = -firstMs;
        } else if (*run < lastRunMs) {
            // run_s went back: the next run. Its real pause from the UTC times, shown short.
            const auto prevUtc = recordingrow::utcMs(lastRow, lastRow + 24);
            const auto nextUtc =
                recordingrow::utcMs(at, at + std::min<std::ptrdiff_t>(24, lineEnd - at));
            double pause = 0;
            // The new run's own run_s is taken off, leaving the time up to its run_s 0. If either
            // UTC time cannot be read, the pause stays 0 and is shown as kMinGapSeconds.
            if (prevUtc && nextUtc)
                pause = std::max<double>(0, static_cast<double>(*nextUtc - *prevUtc - *run) / 1000);
            const double shown = std::clamp(pause, kMinGapSeconds, kMaxGapSeconds);
            // Puts this row the shown gap after the last one. With a base of -2000, a last run_s
            // of 10.000, a new one of 0.100 and a 60 s pause shown as 3, the base becomes -2000 +
            // 10000 + 3000 - 100 = 10900: the row falls at 11 s, 3 after the one at 8.
            runBaseMs = runBaseMs + lastRunMs + static_cast<std::int64_t>(shown * 1000) - *run;
            runs_.push_back({row, static_cast<double>(runBaseMs) / 1000, pause});
        }
        offsets_.push_back(at - data_);
        // These times do not decrease, since a smaller run_s has raised the base above; rowAt()
        // depends on that.
        times_.push_back(static_cast<double>(runBaseMs + *run) / 1000);
        lastRunMs = *run;
        lastRow = at;
        at = lineEnd + 1;
    }
    offsets_.push_back(size_);
    if (times_.empty()) {
        *error = lineError(2, QStringLiteral("the recording has a header but no rows"));
        return false;
    }
    return true;
}

std::size_t RecordingIndex::rowAt(double t) const {
    return static_cast<std::size_t>(std::lower_bound(times_.begin(), times_.end(), t) -
                                    times_.begin());
}

// Finds the first run that begins after the row and steps back one: with runs starting at rows 0
// and 500, row 499 is in run 0 and row 500 in run 1. Needs an open recording, whose first run
// starts at row 0.
std::size_t RecordingIndex::runOf(std::size_t row) const {
    const auto after =
        std::upper_bound(runs_.begin(), runs_.end(), row,
                         [](std::size_t r, const Run &run) { return r < run.firstRow; });
    return static_cast<std::size_t>(after - runs_.begin()) - 1;
}

bool RecordingIndex::read(std::size_t i, RecordedScan *scan, QString *error) const {
    const char *begin = data_ + offsets_[i];
    const char *end = data_ + offsets_[i + 1];
    // The next row's offset lies past the newline, which is cut off here; the last row may have
    // none.
    if (end > begin && end[-1] == '\n')
        --end;
    QString why;
    if (!recordingrow::parse(begin, end, scan, &why)) {
        *error = lineError(lineOf(i), why);
        return false;
    }
    scan->t = times_[i];
    return true;
}

std::optional<std::int64_t> RecordingIndex::utcOf(std::size_t i) const {
    const char *begin = data_ + offsets_[i];
    const std::int64_t length = offsets_[i + 1] - offsets_[i];
    if (length < 24)
        return std::nullopt;
    return recordingrow::utcMs(begin, begin + 24);
}
