#pragma once

#include <QtGlobal>

// When a reading goes out at a given rate: on a fixed beat of one interval, a reading taking
// the next beat when it comes no earlier than a quarter interval before it. Scans at the
// rate itself, each a little early or late, are all published (a late one does not make
// the next one too early); scans faster than the rate are thinned to it; after a pause the
// beat starts afresh, without a burst.
class PublishBeat {
public:
    explicit PublishBeat(qint64 intervalNs) : intervalNs_(intervalNs) {}

    // A reading at nowNs (any monotonic clock): true when it is to be published.
    bool take(qint64 nowNs);

private:
    qint64 intervalNs_;
    qint64 dueNs_ = 0;
    bool started_ = false;
};
