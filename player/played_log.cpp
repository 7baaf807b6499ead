/*
 * Reads a space-separated log into memory, then maps its microsecond stamps onto the seconds of a
 * recording's time line. read() comes first, then place(), which fills in each line's t and sorts
 * by it; lineAt() is a binary search and relies on that order. They share lines_, which read()
 * empties at its start and again when a line is malformed.
 */
#include "played_log.h"

#include "safe_file.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>

bool PlayedLog::read(const QString &path, QString *error) {
    lines_.clear();
    QByteArray bytes;
    if (!safefile::readRegular(path, kMaxBytes, &bytes, error))
        return false;
    const char *at = bytes.constData();
    const char *const end = at + bytes.size();
    std::size_t number = 0;
    while (at < end) {
        ++number;
        const char *lineEnd = std::find(at, end, '\n');
        const char *space = std::find(at, lineEnd, ' ');
        std::int64_t us = 0;
        const auto [ptr, ec] = std::from_chars(at, space, us);
        // The number must run right up to the space, so "12x open" is refused, as is an empty line
        // or one with no space.
        if (ec != std::errc() || ptr != space || space == lineEnd) {
            *error = QStringLiteral("%1 is not an exchange log: line %2 does not begin with the "
                                    "time in microseconds and an event")
                         .arg(path)
                         .arg(number);
            lines_.clear();
            return false;
        }
        const char *word = space + 1;
        const char *wordEnd = std::find(word, lineEnd, ' ');
        Line line;
        line.us = us;
        line.event = QString::fromLatin1(word, static_cast<qsizetype>(wordEnd - word));
        if (wordEnd < lineEnd)
            line.text =
                QString::fromLatin1(wordEnd + 1, static_cast<qsizetype>(lineEnd - wordEnd - 1));
        lines_.push_back(std::move(line));
        at = lineEnd + 1;
    }
    return true;
}

void PlayedLog::place(const std::vector<double> &runStarts) {
    std::size_t run = 0;
    bool opened = false;
    std::int64_t originUs = lines_.empty() ? 0 : lines_.front().us;
    const double first = runStarts.empty() ? 0 : runStarts.front();
    double origin = first;
    for (Line &line : lines_) {
        if (line.event == QLatin1String("link-opened")) {
            // The first "link-opened" keeps run 0; each later one moves on a run, and any beyond
            // the last start stay on the last run.
            if (opened && run + 1 < runStarts.size())
                ++run;
            opened = true;
            originUs = line.us;
            origin = run < runStarts.size() ? runStarts[run] : first;
        }
        // With a run starting at 20 and its "link-opened" at 5,000,000 us, a line at 5,250,000
        // lands on 20.25. Nothing lands before the first run's start.
        line.t = std::max(first, origin + static_cast<double>(line.us - originUs) / 1e6);
    }
    // Placed run by run, the times stay in order only within a run: sorted for lineAt().
    std::stable_sort(lines_.begin(), lines_.end(),
                     [](const Line &a, const Line &b) { return a.t < b.t; });
}

std::size_t PlayedLog::lineAt(double t) const {
    return static_cast<std::size_t>(
        std::lower_bound(lines_.begin(), lines_.end(), t,
                         [](const Line &line, double value) { return line.t < value; }) -
        lines_.begin());
}
