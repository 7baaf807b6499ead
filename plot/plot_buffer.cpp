/*
 * Stores samples in a ring allocated once: append() writes after the newest or, when full, over
 * the oldest, and both searches rely on the time order it keeps.
 */
#include "plot_buffer.h"

#include <algorithm>

PlotBuffer::PlotBuffer(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 2)) {}

void PlotBuffer::append(PlotSample sample) {
    // clear() also forgets a pending break, but the ring is then empty and the sample gets its
    // flag anyway.
    if (size_ > 0 && sample.t < newest().t)
        clear();
    if (breakNext_ || size_ == 0)
        sample.flags |= PlotSample::BreakBefore;
    breakNext_ = false;
    if (size_ < ring_.size()) {
        ring_[(head_ + size_) % ring_.size()] = sample;
        ++size_;
    } else {
        // When full, head_ is the oldest sample; the one after it becomes the oldest.
        ring_[head_] = sample;
        head_ = (head_ + 1) % ring_.size();
    }
    ++appended_;
}

void PlotBuffer::clear() {
    head_ = 0;
    size_ = 0;
    breakNext_ = false;
    ++generation_;
}

std::size_t PlotBuffer::lowerBound(double t) const {
    std::size_t lo = 0, hi = size_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (at(mid).t < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::size_t PlotBuffer::nearest(double t) const {
    if (size_ == 0)
        return 0;
    const std::size_t after = lowerBound(t);
    if (after == 0)
        return 0;
    if (after == size_)
        return size_ - 1;
    // A tie goes to the earlier sample.
    return t - at(after - 1).t <= at(after).t - t ? after - 1 : after;
}
