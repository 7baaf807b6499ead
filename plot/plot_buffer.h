#pragma once

#include "plot_sample.h"

#include <cstddef>
#include <vector>

// The readings the plot keeps: a ring of a fixed number of samples, the oldest dropped as new
// ones come. Times only grow (a recording played from a new place starts it again with
// clear()). 80 bytes a sample: ten minutes at 250 readings a second take 12 MB.
class PlotBuffer {
public:
    // Twelve minutes at 250 readings a second: ten minutes with room to scroll back.
    static constexpr std::size_t kDefaultCapacity = 180000;

    explicit PlotBuffer(std::size_t capacity = kDefaultCapacity);

    // Keeps a sample; one older than the newest kept is taken as coming after a gap and
    // starts the ring again, so that times stay in order.
    void append(PlotSample sample);
    // The next sample comes after a gap: no line joins it to the one before.
    void markBreak() { breakNext_ = true; }
    void clear();

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return ring_.size(); }
    bool empty() const { return size_ == 0; }
    // i from 0 (oldest kept) to size() - 1 (newest).
    const PlotSample &at(std::size_t i) const { return ring_[(head_ + i) % ring_.size()]; }
    const PlotSample &newest() const { return at(size_ - 1); }
    const PlotSample &oldest() const { return at(0); }
    // The first sample at or after t (size() when none), and the one nearest t.
    std::size_t lowerBound(double t) const;
    std::size_t nearest(double t) const;
    // Readings appended in all, the dropped ones included: a view tells by it that it is stale.
    unsigned long long appended() const { return appended_; }
    // Changes whenever the ring starts again (clear(), or times going back): what was
    // summarised of it before no longer holds.
    unsigned long long generation() const { return generation_; }

private:
    std::vector<PlotSample> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
    bool breakNext_ = false;
    unsigned long long appended_ = 0;
    unsigned long long generation_ = 0;
};
