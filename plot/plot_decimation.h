#pragma once

#include "plot_buffer.h"

#include <array>
#include <vector>

// A series reduced to what a screen can show: per pixel column the first, lowest, highest
// and last value of the samples that fall in it, as fast plotting libraries do, so a drawing
// costs the width of the plot and not the number of readings.
namespace plotdata {

struct Point {
    double x; // pixel column, 0 at the left edge
    double y; // value
};
// A line without a gap in it.
using Polyline = std::vector<Point>;

struct Decimated {
    std::vector<Polyline> lines;
    double min = 0, max = 0; // of every value drawn; valid only when any line exists
    bool any() const { return !lines.empty(); }
};

// The samples of [t0, t1] of one series in `columns` pixel columns: at most four points a
// column. A line breaks where a sample has no value, after a BreakBefore mark, or where two
// samples lie more than gapSeconds apart. Angles are unwrapped (a step across 0°/360° goes
// on past 360 or below 0, never back across the scale), so a turn through north is one
// line; draw them modulo 360.
Decimated decimate(const PlotBuffer &buffer, PlotSeries series, double t0, double t1, int columns,
                   double gapSeconds = 1.0);

// The same for every series whose bit (1 << series) is set in mask, in one pass over the
// samples: ten minutes of readings are 12 MB, read once rather than once a series.
std::array<Decimated, kPlotSeriesCount> decimateAll(const PlotBuffer &buffer, unsigned mask,
                                                    double t0, double t1, int columns,
                                                    double gapSeconds = 1.0);

// The shortest signed difference from a to b in degrees, -180 .. 180.
double angleStep(double from, double to);

// A range that shows lo .. hi with a little room, its ends on round numbers; a flat series
// gets a range around its value.
void niceRange(double lo, double hi, double *outLo, double *outHi);

} // namespace plotdata
