/*
 * Reads one text line of a recording at a time, given as a pair of pointers into the caller's
 * text, and keeps nothing between calls. parse() cuts the line at its commas, checks the two times
 * and the reading flag first and then the measured columns from left to right; the first bad one
 * ends the call with its name in *why. The result is built in a local and copied to *row last, so
 * a failed call leaves *row as it was. runMs() takes the same milliseconds() path as parse(), so
 * both give the same run time for a line.
 */
#include "recording_row.h"

#include "scan_row.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

namespace recordingrow {

namespace {

// The order of the names is the order of the columns; parse() addresses fields by these positions,
// so a new or moved column means changing its indices too.
constexpr int kColumns = 14;
const char *const kNames[kColumns] = {"utc",   "run_s",       "heading_deg", "s1",       "s2",
                                      "raw_x", "raw_y",       "offset_x",    "offset_y", "adj_x",
                                      "adj_y", "bearing_deg", "degree",      "reading"};

// Points into the line being read and owns nothing, so it is valid only as long as that text is.
struct Field {
    const char *begin, *end;
    bool empty() const { return begin == end; }
};

// The whole field must be used up: "12x" stops before the x and fails. from_chars skips no spaces
// and takes no leading "+", so those fail as well.
template <typename T> bool number(Field f, T *out) {
    if (f.empty())
        return false;
    // Never the locale's: the writer always writes ".".
    const auto [ptr, ec] = std::from_chars(f.begin, f.end, *out);
    return ec == std::errc() && ptr == f.end;
}

// "12.345" or "-0.100": seconds with up to three decimals, as milliseconds.
std::optional<std::int64_t> milliseconds(Field f) {
    const char *p = f.begin;
    // The sign is taken apart from the digits because "-0.100" has a whole part of 0, which cannot
    // carry it: 0 * 1000 + 100 is negated at the end to -100.
    bool negative = false;
    if (p < f.end && *p == '-') {
        negative = true;
        ++p;
    }
    std::int64_t whole = 0;
    const auto [dot, ec] = std::from_chars(p, f.end, whole);
    // A second minus, as in "--5", is read by from_chars as -5 and refused here. The upper limit
    // keeps the multiplication by 1000 far from overflow.
    if (ec != std::errc() || dot == p || whole < 0 || whole > 1000000000LL)
        return std::nullopt;
    std::int64_t ms = whole * 1000;
    if (dot != f.end) {
        // The length counts the point itself, so 2 to 4 means one to three decimals: "12." and
        // "12.3456" are both refused.
        if (*dot != '.' || f.end - dot < 2 || f.end - dot > 4)
            return std::nullopt;
        int scale = 100;
        // The first decimal is worth 100 ms, the next 10, the last 1: "12.34" gives 12000 + 300 +
        // 40 = 12340.
        for (const char *d = dot + 1; d < f.end; ++d, scale /= 10) {
            if (*d < '0' || *d > '9')
                return std::nullopt;
            ms += (*d - '0') * scale;
        }
    }
    return negative ? -ms : ms;
}

// Empty fields count, so an empty line is one field. With more than max columns it stops looking
// and returns max + 1, however many there are; fields never receives more than max entries.
int split(const char *begin, const char *end, Field *fields, int max) {
    int n = 0;
    const char *at = begin;
    while (n < max) {
        const char *comma = static_cast<const char *>(std::memchr(at, ',', end - at));
        fields[n++] = {at, comma ? comma : end};
        if (!comma)
            return n;
        at = comma + 1;
    }
    return n + 1; // more columns than expected
}

const char *trimEnd(const char *begin, const char *end) {
    return end > begin && end[-1] == '\r' ? end - 1 : end;
}

} // namespace

bool isHeader(const char *begin, const char *end) {
    end = trimEnd(begin, end);
    const std::size_t length = std::strlen(scanrow::kHeader) - 1; // without its '\n'
    return static_cast<std::size_t>(end - begin) == length &&
           std::memcmp(begin, scanrow::kHeader, length) == 0;
}

std::optional<std::int64_t> utcMs(const char *begin, const char *end) {
    // YYYY-MM-DDTHH:MM:SS.mmmZ
    if (end - begin != 24 || begin[4] != '-' || begin[7] != '-' || begin[10] != 'T' ||
        begin[13] != ':' || begin[16] != ':' || begin[19] != '.' || begin[23] != 'Z')
        return std::nullopt;
    // Reading must end exactly at the end of the place, so "7:" where two digits belong fails.
    const auto digits = [begin](int at, int count, int *out) {
        const auto [ptr, ec] = std::from_chars(begin + at, begin + at + count, *out);
        return ec == std::errc() && ptr == begin + at + count;
    };
    std::tm tm{};
    int ms = 0;
    if (!digits(0, 4, &tm.tm_year) || !digits(5, 2, &tm.tm_mon) || !digits(8, 2, &tm.tm_mday) ||
        !digits(11, 2, &tm.tm_hour) || !digits(14, 2, &tm.tm_min) || !digits(17, 2, &tm.tm_sec) ||
        !digits(20, 3, &ms))
        return std::nullopt;
    // A second of 60, as a leap second is written, passes; timegm carries it into the next minute.
    if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0: 2026-12 becomes 126 and 11.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

// Looks no further than the second comma, so a time from here does not mean that parse() will
// accept the row.
std::optional<std::int64_t> runMs(const char *begin, const char *end) {
    end = trimEnd(begin, end);
    const char *first = static_cast<const char *>(std::memchr(begin, ',', end - begin));
    if (!first)
        return std::nullopt;
    const char *second = static_cast<const char *>(std::memchr(first + 1, ',', end - first - 1));
    if (!second)
        return std::nullopt;
    return milliseconds({first + 1, second});
}

bool parse(const char *begin, const char *end, RecordedScan *row, QString *why) {
    end = trimEnd(begin, end);
    Field f[kColumns];
    const int n = split(begin, end, f, kColumns);
    if (n != kColumns) {
        *why = QStringLiteral("%1 columns where a recording has %2").arg(n).arg(kColumns);
        return false;
    }
    const auto bad = [why](int column, const char *what) {
        *why = QStringLiteral("\"%1\" %2").arg(QLatin1String(kNames[column]), QLatin1String(what));
        return false;
    };
    const std::optional<std::int64_t> utc = utcMs(f[0].begin, f[0].end);
    if (!utc)
        return bad(0, "is not a UTC time such as 2026-12-22T10:21:07.315Z");
    const std::optional<std::int64_t> run = milliseconds(f[1]);
    if (!run)
        return bad(1, "is not seconds such as 12.345");
    // Compared as text, so "01" or "1.0" is refused too.
    const std::string_view reading(f[13].begin, static_cast<std::size_t>(f[13].end - f[13].begin));
    if (reading != "0" && reading != "1")
        return bad(13, "is neither 0 nor 1");
    RecordedScan out;
    out.utcMs = *utc;
    out.runMs = *run;
    ScanValues &v = out.values;
    v.reading = reading == "1";
    // A row without a reading may fill only utc, run_s and reading; the other values stay as a new
    // RecordedScan has them.
    if (!v.reading) {
        for (int c = 2; c < 13; ++c) {
            if (!f[c].empty())
                return bad(c, "holds a value in a row without a reading");
        }
        *row = out;
        return true;
    }
    int s1 = 0, s2 = 0, degree = 0;
    double offset = 0;
    if (!number(f[2], &v.devHeading))
        return bad(2, "is not a number");
    // Read into an int first, so that 40000 is refused here instead of wrapping in the cast to 16
    // bits.
    if (!number(f[3], &s1) || s1 < -32768 || s1 > 32767)
        return bad(3, "is not a 16-bit whole number");
    if (!number(f[4], &s2) || s2 < -32768 || s2 > 32767)
        return bad(4, "is not a 16-bit whole number");
    v.s1 = static_cast<std::int16_t>(s1);
    v.s2 = static_cast<std::int16_t>(s2);
    if (!number(f[5], &v.rawX))
        return bad(5, "is not a number");
    if (!number(f[6], &v.rawY))
        return bad(6, "is not a number");
    // Only the two offsets may be empty in a row with a reading; the member then stays as a new
    // RecordedScan has it.
    for (int c : {7, 8}) {
        if (f[c].empty())
            continue;
        if (!number(f[c], &offset))
            return bad(c, "is neither empty nor a number");
        (c == 7 ? v.offsetX : v.offsetY) = offset;
    }
    if (!number(f[9], &v.adjX))
        return bad(9, "is not a number");
    if (!number(f[10], &v.adjY))
        return bad(10, "is not a number");
    // The range is tested in the negative so that a NaN, which from_chars can read, fails as well.
    if (!number(f[11], &v.vecAngle) || !(v.vecAngle >= 0 && v.vecAngle <= 360))
        return bad(11, "is not a bearing from 0 to 360");
    // Unlike the bearing, which may be 360, the whole degree ends at 359.
    if (!number(f[12], &degree) || degree < 0 || degree > 359)
        return bad(12, "is not a whole degree from 0 to 359");
    v.degree = degree;
    *row = out;
    return true;
}

} // namespace recordingrow
