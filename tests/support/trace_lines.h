#pragma once

#include <QByteArray>
#include <QList>

// One line of the exchange log or of robot-sim --trace: "<microseconds> <event> <text>"
// (common/trace_line.h writes them).
struct TraceLine {
    long long micros = -1; // -1: the line does not begin with a number
    QByteArray event;
    QByteArray text;
};

// The whole lines of bytes: a last line without its newline may still be on its way.
inline QList<TraceLine> traceLines(const QByteArray &bytes) {
    QList<TraceLine> lines;
    const QByteArray complete = bytes.left(bytes.lastIndexOf('\n') + 1);
    for (const QByteArray &raw : complete.split('\n')) {
        if (raw.isEmpty())
            continue;
        TraceLine line;
        const qsizetype a = raw.indexOf(' ');
        const qsizetype b = raw.indexOf(' ', a + 1);
        bool ok = false;
        line.micros = raw.left(a).toLongLong(&ok);
        if (!ok || a < 0)
            line.micros = -1;
        line.event = raw.mid(a + 1, b < 0 ? -1 : b - a - 1);
        line.text = b < 0 ? QByteArray() : raw.mid(b + 1);
        lines.append(line);
    }
    return lines;
}

// The lines of one event.
inline QList<TraceLine> only(const QList<TraceLine> &lines, const QByteArray &event) {
    QList<TraceLine> out;
    for (const TraceLine &line : lines) {
        if (line.event == event)
            out.append(line);
    }
    return out;
}
