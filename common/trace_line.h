#pragma once

#include <QByteArray>
#include <ctime>

// One line of the exchange log (robot-compass --log) and of robot-sim --trace, which share
// this format:
//
//   <microseconds> <event> <text>
//
// The time is CLOCK_MONOTONIC in microseconds, one clock for both programs on a machine,
// so that the two files sorted together show both ends of the line in order. The event is
// one word; the text is the rest of the line, with every byte outside printable ASCII, and
// the backslash, written as \xHH so that a line never breaks or hides a byte.
namespace traceline {

inline long long nowMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// Appends one line, newline included.
inline void append(QByteArray &out, long long micros, const char *event, const QByteArray &text) {
    static const char hex[] = "0123456789ABCDEF";
    out += QByteArray::number(micros);
    out += ' ';
    out += event;
    if (!text.isEmpty())
        out += ' ';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    out += '\n';
}

} // namespace traceline
