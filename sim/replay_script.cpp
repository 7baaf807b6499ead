/*
 * Turns a recorded CSV into rows and hands them out one per sensor read. load() reads the file and
 * passes its bytes to parse(), which finds the columns by name, checks the lines and fills rows_;
 * next() then walks rows_ with the index at_. A failed parse leaves rows_ empty, so next() gives
 * nothing rather than part of a recording.
 */
#include "replay_script.h"

#include "safe_file.h"

#include <QList>
#include <cmath>

namespace {

// The recording's own number format: "." as the decimal point, whatever the locale.
std::optional<double> number(const QByteArray &text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int16_t> count(const QByteArray &text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < -32768 || value > 32767)
        return std::nullopt;
    return static_cast<std::int16_t>(value);
}

} // namespace

bool ReplayScript::parse(const QByteArray &csv, QString *error) {
    rows_.clear();
    at_ = 0;
    // Line by line in place: a long recording is not copied a second time as lines.
    qsizetype start = 0;
    const auto nextLine = [&csv, &start](QByteArray *line) {
        if (start >= csv.size())
            return false;
        qsizetype end = csv.indexOf('\n', start);
        if (end < 0)
            end = csv.size();
        *line = QByteArray::fromRawData(csv.constData() + start, end - start).trimmed();
        // Steps past the newline. A file ending in one yields no extra empty line, while a last
        // line without one is still returned.
        start = end + 1;
        return true;
    };
    QByteArray line;
    if (!nextLine(&line)) {
        *error = QStringLiteral("the file is empty");
        return false;
    }
    const QList<QByteArray> header = line.split(',');
    const qsizetype heading = header.indexOf("heading_deg");
    const qsizetype s1 = header.indexOf("s1");
    const qsizetype s2 = header.indexOf("s2");
    const qsizetype reading = header.indexOf("reading");
    if (heading < 0 || s1 < 0 || s2 < 0 || reading < 0) {
        *error = QStringLiteral("line 1 is not the header of a robot-compass recording (it "
                                "needs the columns heading_deg, s1, s2 and reading)");
        return false;
    }
    for (qsizetype i = 1; nextLine(&line); ++i) {
        const QList<QByteArray> columns = line.split(',');
        const auto bad = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            rows_.clear();
            return false;
        };
        // A blank line among the rows fails here: it splits into one empty column, while the
        // header has at least four.
        if (columns.size() != header.size())
            return bad(QStringLiteral("%1 columns where the header has %2")
                           .arg(columns.size())
                           .arg(header.size()));
        Row row;
        // The row keeps its defaults, and its other columns are not looked at, so they may be
        // empty.
        if (columns[reading] == "0") {
            rows_.push_back(row);
            continue;
        }
        if (columns[reading] != "1")
            return bad(QStringLiteral("\"reading\" is neither 1 nor 0"));
        const std::optional<double> degrees = number(columns[heading]);
        const std::optional<std::int16_t> v1 = count(columns[s1]);
        const std::optional<std::int16_t> v2 = count(columns[s2]);
        // The heading travels as tenths of a degree in 16 bits.
        if (!degrees || *degrees < 0 || *degrees > 6553.5)
            return bad(QStringLiteral("heading_deg is not a number from 0 to 6553.5"));
        if (!v1 || !v2)
            return bad(QStringLiteral("s1 or s2 is not a whole number from -32768 to 32767"));
        row.reading = true;
        // Rounded, since a product such as 271.3 * 10 may land just below 2713, where a plain cast
        // would give 2712. The top value, 6553.5, gives 65535.
        row.headingTenths = static_cast<int>(std::lround(*degrees * 10.0));
        row.s1 = *v1;
        row.s2 = *v2;
        rows_.push_back(row);
    }
    if (rows_.empty()) {
        *error = QStringLiteral("the recording holds no scans");
        return false;
    }
    return true;
}

bool ReplayScript::load(const QString &path, QString *error) {
    QByteArray csv;
    QString why;
    if (!safefile::readRegular(path, kMaxBytes, &csv, &why)) {
        *error = why;
        return false;
    }
    if (!parse(csv, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return false;
    }
    return true;
}

std::optional<ReplayScript::Row> ReplayScript::next() {
    if (rows_.empty())
        return std::nullopt;
    if (at_ >= rows_.size()) {
        if (!loop_)
            return std::nullopt;
        at_ = 0;
    }
    const Row row = rows_[at_++];
    // at_ has already moved on: with three rows the third call sets it to 3, so ended() is true by
    // the time the callback runs.
    if (at_ == rows_.size() && !loop_ && onEnded_)
        onEnded_(rows_.size());
    return row;
}
