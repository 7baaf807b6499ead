/*
 * Builds one CSV row in the caller's buffer. format() puts a RowWriter over the buffer and passes
 * it through utcTime(), seconds() and the column code, each appending where the one before
 * stopped. No terminating zero is written, so only the returned length tells where the row ends.
 */
#include "scan_row.h"

#include <charconv>
#include <ctime>

namespace scanrow {

// The column order must match format(). Appending checks an existing file against this text, so
// changing it makes recordings with the former header refused.
const char kHeader[] = "utc,run_s,heading_deg,s1,s2,raw_x,raw_y,offset_x,offset_y,adj_x,adj_y,"
                       "bearing_deg,degree,reading\n";

namespace {

// Appends to a buffer that kMaxRow makes large enough for every row: std::to_chars never
// looks at the locale and never allocates.
class RowWriter {
public:
    explicit RowWriter(char *buffer) : begin_(buffer), at_(buffer), end_(buffer + kMaxRow) {}

    void text(const char *s) {
        while (*s && at_ < end_)
            *at_++ = *s++;
    }
    void character(char c) {
        if (at_ < end_)
            *at_++ = c;
    }
    // When a value does not fit, std::to_chars returns end_ as ptr, so at_ stays within the
    // buffer.
    template <typename T> void number(T value) { at_ = std::to_chars(at_, end_, value).ptr; }
    // Zero-padded to `width` digits; value is not negative.
    void padded(long long value, int width) {
        char digits[24];
        const char *end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad)
            character('0');
        for (const char *d = digits; d < end; ++d)
            character(*d);
    }
    std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

private:
    char *begin_, *at_, *end_;
};

void utcTime(RowWriter &row, std::int64_t utcMs) {
    std::int64_t seconds = utcMs / 1000;
    std::int64_t ms = utcMs % 1000;
    // Division rounds toward zero, so a time before 1970 borrows a second: -1 ms becomes second -1
    // and 999 ms, written as 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    row.padded(tm.tm_year + 1900, 4);
    row.character('-');
    row.padded(tm.tm_mon + 1, 2);
    row.character('-');
    row.padded(tm.tm_mday, 2);
    row.character('T');
    row.padded(tm.tm_hour, 2);
    row.character(':');
    row.padded(tm.tm_min, 2);
    row.character(':');
    row.padded(tm.tm_sec, 2);
    row.character('.');
    row.padded(ms, 3);
    row.character('Z');
}

void seconds(RowWriter &row, std::int64_t ms) {
    // The sign is written separately because -250 / 1000 is 0 and would lose it: -250 ms gives
    // -0.250.
    if (ms < 0) {
        row.character('-');
        ms = -ms;
    }
    row.number(ms / 1000);
    row.character('.');
    row.padded(ms % 1000, 3);
}

} // namespace

std::size_t format(char *buffer, const ScanValues &scan, std::int64_t utcMs, std::int64_t runMs) {
    RowWriter row(buffer);
    utcTime(row, utcMs);
    row.character(',');
    seconds(row, runMs);
    if (scan.reading) {
        // auto keeps each value's own type. A float 0.1 widened to double would come out as
        // 0.10000000149011612.
        const auto field = [&row](auto value) {
            row.character(',');
            row.number(value);
        };
        const auto optionalField = [&row](const std::optional<double> &value) {
            row.character(',');
            if (value)
                row.number(*value);
        };
        field(scan.devHeading);
        field(static_cast<int>(scan.s1));
        field(static_cast<int>(scan.s2));
        field(scan.rawX);
        field(scan.rawY);
        optionalField(scan.offsetX);
        optionalField(scan.offsetY);
        field(scan.adjX);
        field(scan.adjY);
        field(scan.vecAngle);
        field(scan.degree);
        row.text(",1\n");
    } else {
        // These commas stand for the columns filled in the other branch; a column added there
        // needs one more here.
        row.text(",,,,,,,,,,,,0\n");
    }
    return row.size();
}

} // namespace scanrow
