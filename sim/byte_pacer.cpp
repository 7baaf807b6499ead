/*
 * Spaces queued bytes out in time: push() fixes when a busy stretch starts, take() releases what
 * is due, and nextDue() says when to call take() again.
 */
#include "byte_pacer.h"

#include <algorithm>

namespace {
constexpr qint64 NsPerSecond = 1000000000;
}

// Rounds up, so no byte is early: at 11520 bytes a second, byte 1 is due after 86806 ns and byte 2
// after 173612.
qint64 BytePacer::dueOf(qint64 n) const {
    return busySince_ + (n * NsPerSecond + bytesPerSecond_ - 1) / bytesPerSecond_;
}

void BytePacer::push(const QByteArray &bytes, qint64 nowNs) {
    if (bytes.isEmpty())
        return;
    if (queue_.isEmpty()) {
        // The line is idle once the last byte let through is complete.
        const qint64 lineFree = passed_ > 0 ? dueOf(passed_) : nowNs;
        // Starting before lineFree would let a new byte overlap the last one taken.
        busySince_ = std::max(lineFree, nowNs);
        passed_ = 0;
    }
    queue_ += bytes;
}

QByteArray BytePacer::take(qint64 nowNs) {
    qsizetype n = 0;
    while (n < queue_.size() && dueOf(passed_ + n + 1) <= nowNs)
        ++n;
    const QByteArray out = queue_.left(n);
    queue_.remove(0, n);
    passed_ += n;
    return out;
}

std::optional<qint64> BytePacer::nextDue() const {
    if (queue_.isEmpty())
        return std::nullopt;
    return dueOf(passed_ + 1);
}
