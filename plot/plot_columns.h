#pragma once

#include "plot_decimation.h"

#include <array>
#include <cstdint>
#include <deque>

// The series of a live plot reduced to pixel columns and kept so: the columns lie on a grid
// of fixed width in absolute time, so as the plot scrolls only the readings that came since
// the last drawing are summarised, not the ten minutes shown. The grid starts again when the
// column width changes (another window length or plot width), the stretch shown moves back
// before what is summarised, or the buffer starts again.
class PlotColumns {
public:
    // [t0, t1] in columns of (t1 - t0) / columns seconds: as plotdata::decimateAll, with each
    // point's x the column's centre on the grid counted from t0 (so not a whole number).
    const std::array<plotdata::Decimated, kPlotSeriesCount> &decimate(const PlotBuffer &buffer,
                                                                      unsigned mask, double t0,
                                                                      double t1, int columns,
                                                                      double gapSeconds = 1.0);

    // Readings summarised from scratch and in all, for tests and benchmarks.
    long long rebuilds() const { return rebuilds_; }
    unsigned long long summarised() const { return summarised_; }

private:
    struct Segment {
        std::int64_t bin;
        double first, lo, hi, last;
        bool startsLine;
    };
    struct Series {
        std::deque<Segment> segments;
        bool have = false; // the line goes on from the previous sample
        double prevT = 0, prevRaw = 0, unwrapped = 0;
    };

    void rebuild(const PlotBuffer &buffer, double t0);
    void summarise(const PlotBuffer &buffer, double t1);

    double width_ = 0, gap_ = 0;
    unsigned long long generation_ = ~0ull;
    std::int64_t firstBin_ = 0;
    unsigned long long next_ = 0; // the buffer's count of the next reading to summarise
    std::array<Series, kPlotSeriesCount> series_;
    std::array<plotdata::Decimated, kPlotSeriesCount> out_;
    long long rebuilds_ = 0;
    unsigned long long summarised_ = 0;
};
