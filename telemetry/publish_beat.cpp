#include "publish_beat.h"

bool PublishBeat::take(qint64 nowNs) {
    if (started_ && nowNs < dueNs_ - intervalNs_ / 4)
        return false;
    // A whole beat missed (a pause, a slow scan): the beat starts again from now.
    const bool late = !started_ || nowNs > dueNs_ + intervalNs_;
    dueNs_ = late ? nowNs + intervalNs_ : dueNs_ + intervalNs_;
    started_ = true;
    return true;
}
