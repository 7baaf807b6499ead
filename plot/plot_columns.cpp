/*
 * Condenses the samples of each series into segments, each within one time column, and keeps them
 * from one drawing to the next. decimate() starts again if the kept segments no longer fit the
 * request, drops those left of the view, has summarise() add the samples not yet read up to t1,
 * and builds polylines from the result. Every series is summarised whatever the mask, so one
 * switched on later has its past. The returned reference is to a member that the next call
 * overwrites.
 */
#include "plot_columns.h"

#include <algorithm>
#include <cmath>

namespace {

// floor, not a plain cast, which would put -0.5 and 0.5 in the same column of width 1.
std::int64_t binOf(double t, double width) {
    return static_cast<std::int64_t>(std::floor(t / width));
}

} // namespace

void PlotColumns::rebuild(const PlotBuffer &buffer, double t0) {
    ++rebuilds_;
    for (Series &s : series_)
        s = Series{};
    firstBin_ = binOf(t0, width_);
    generation_ = buffer.generation();
    // The count of the oldest reading kept: with 1000 appended and 300 in the ring it is 700.
    // Counting this way keeps next_ right while the ring drops samples.
    const unsigned long long base = buffer.appended() - buffer.size();
    // Starts at the left edge of the first column, not at t0, so that column is complete: with
    // width 0.5 and t0 10.2 it reads from 10.0.
    next_ = base + buffer.lowerBound(static_cast<double>(firstBin_) * width_);
}

void PlotColumns::summarise(const PlotBuffer &buffer, double t1) {
    const unsigned long long base = buffer.appended() - buffer.size();
    // Needs next_ at or above base, or the unsigned difference wraps; decimate() rebuilds first
    // when it is below.
    for (std::size_t i = static_cast<std::size_t>(next_ - base); i < buffer.size(); ++i) {
        const PlotSample &sample = buffer.at(i);
        // next_ stays on this sample, so a later call with a greater t1 picks it up.
        if (sample.t > t1)
            break;
        ++summarised_;
        next_ = base + i + 1;
        const std::int64_t bin = binOf(sample.t, width_);
        const bool breakBefore = sample.flags & PlotSample::BreakBefore;
        for (int k = 0; k < kPlotSeriesCount; ++k) {
            const auto which = static_cast<PlotSeries>(k);
            Series &s = series_[static_cast<std::size_t>(k)];
            const double raw = seriesValue(sample, which);
            // A value that is not finite ends this series' line alone; its next finite value
            // starts a new one.
            if (!std::isfinite(raw)) {
                s.have = false;
                continue;
            }
            const bool newLine = !s.have || breakBefore || sample.t - s.prevT > gap_;
            double value = raw;
            if (isAngleSeries(which)) {
                // Angles go on from the last unwrapped value by steps, so the lowest and highest
                // are taken on a continuous curve; a new line starts from the raw angle.
                s.unwrapped = newLine ? raw : s.unwrapped + plotdata::angleStep(s.prevRaw, raw);
                value = s.unwrapped;
            }
            // A line that starts in a column already used gets a segment of its own, so a bin can
            // occur more than once.
            if (!newLine && !s.segments.empty() && s.segments.back().bin == bin) {
                Segment &seg = s.segments.back();
                seg.lo = std::min(seg.lo, value);
                seg.hi = std::max(seg.hi, value);
                seg.last = value;
            } else {
                s.segments.push_back({bin, value, value, value, value, newLine});
            }
            s.have = true;
            s.prevT = sample.t;
            s.prevRaw = raw;
        }
    }
}

const std::array<plotdata::Decimated, kPlotSeriesCount> &
PlotColumns::decimate(const PlotBuffer &buffer, unsigned mask, double t0, double t1, int columns,
                      double gapSeconds) {
    for (plotdata::Decimated &d : out_)
        d = plotdata::Decimated{};
    // Written as !(t1 > t0) so that a NaN returns empty results too.
    if (buffer.empty() || columns <= 0 || !(t1 > t0))
        return out_;
    const double width = (t1 - t0) / columns;
    const std::int64_t b0 = binOf(t0, width);
    const unsigned long long base = buffer.appended() - buffer.size();
    // Summarised from scratch when what is kept no longer adds up: another grid, a gap rule,
    // a buffer started again, readings dropped before they were summarised, a stretch
    // before what is summarised, or one that ended before the last reading summarised.
    const bool stale =
        width != width_ || gapSeconds != gap_ || buffer.generation() != generation_ ||
        next_ < base || b0 < firstBin_ ||
        (next_ > base && buffer.at(static_cast<std::size_t>(next_ - base - 1)).t > t1);
    // The first call always comes here, since width_ starts at 0 and a valid width is greater.
    if (stale) {
        width_ = width;
        gap_ = gapSeconds;
        rebuild(buffer, t0);
    }
    // What scrolled out on the left goes.
    firstBin_ = b0;
    for (Series &s : series_) {
        while (!s.segments.empty() && s.segments.front().bin < b0)
            s.segments.pop_front();
    }
    summarise(buffer, t1);

    const std::int64_t b1 = binOf(t1, width);
    // The bin's centre, in columns from t0, less the half column the canvas adds.
    const double shift = (static_cast<double>(b0) * width - t0) / width;
    for (int k = 0; k < kPlotSeriesCount; ++k) {
        if (!(mask & (1u << k)))
            continue;
        plotdata::Decimated &d = out_[static_cast<std::size_t>(k)];
        plotdata::Polyline line;
        bool seen = false;
        for (const Segment &seg : series_[static_cast<std::size_t>(k)].segments) {
            if (seg.bin > b1)
                break;
            // The first segment left may lack startsLine, its line's start having scrolled out; it
            // still opens a polyline.
            if (seg.startsLine && !line.empty()) {
                d.lines.push_back(std::move(line));
                line = plotdata::Polyline{};
            }
            const double x = static_cast<double>(seg.bin - b0) + shift;
            line.push_back({x, seg.first});
            // A column of one value is a single point. Otherwise it gets four at the same x, the
            // extreme nearer the first value before the other: first 5, low 4, high 9, last 6 is
            // drawn 5, 4, 9, 6.
            if (seg.lo != seg.first || seg.hi != seg.first || seg.last != seg.first) {
                const bool lowFirst = std::abs(seg.first - seg.lo) < std::abs(seg.first - seg.hi);
                line.push_back({x, lowFirst ? seg.lo : seg.hi});
                line.push_back({x, lowFirst ? seg.hi : seg.lo});
                line.push_back({x, seg.last});
            }
            if (!seen) {
                d.min = seg.lo;
                d.max = seg.hi;
                seen = true;
            }
            d.min = std::min(d.min, seg.lo);
            d.max = std::max(d.max, seg.hi);
        }
        // The last line has no later start to push it out, so it is added here.
        if (!line.empty())
            d.lines.push_back(std::move(line));
    }
    return out_;
}
