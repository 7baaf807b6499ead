#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <optional>

// Lets bytes through no faster than a serial line would carry them. A byte queued while
// the line is idle is complete one byte time after it was queued; each further byte one
// byte time after the one before. Times are nanoseconds on the caller's monotonic clock.
class BytePacer {
public:
    // 115200 baud, 8N1: ten bit times a byte, 11520 bytes a second (86.8 us each).
    static constexpr qint64 DefaultBytesPerSecond = 11520;

    explicit BytePacer(qint64 bytesPerSecond = DefaultBytesPerSecond)
        : bytesPerSecond_(bytesPerSecond) {}

    void push(const QByteArray &bytes, qint64 nowNs);
    // The bytes whose time has come by nowNs, oldest first.
    QByteArray take(qint64 nowNs);
    // When the next queued byte is due, or nothing when the queue is empty.
    std::optional<qint64> nextDue() const;

    bool isEmpty() const { return queue_.isEmpty(); }
    qsizetype pending() const { return queue_.size(); }

private:
    // Completion time of the n-th byte since the line last went busy; computed from the
    // start, so rounding never accumulates.
    qint64 dueOf(qint64 n) const;

    qint64 bytesPerSecond_;
    QByteArray queue_;
    qint64 busySince_ = 0;
    qint64 passed_ = 0; // bytes let through since busySince_
};
