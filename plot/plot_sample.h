#pragma once

#include "scan_values.h"

#include <cmath>
#include <cstdint>
#include <limits>

// One reading as the plot keeps it: what its recording row holds, packed, with the time on
// the plot's clock and the steering's heading and target when it steered.
struct PlotSample {
    double t = 0;           // seconds on the plot's clock (the run's or the recording's)
    std::int64_t utcMs = 0; // when the scan ended, for the recording's "utc" column
    double offsetX = 0, offsetY = 0;
    std::int32_t runMs = 0; // since the run's "Start", for "run_s"
    float devHeading = 0;
    float rawX = 0, rawY = 0, adjX = 0, adjY = 0;
    float bearing = 0;
    // The heading that steers and its target; NaN when not steering.
    float heading = std::numeric_limits<float>::quiet_NaN();
    float target = std::numeric_limits<float>::quiet_NaN();
    std::int16_t s1 = 0, s2 = 0;
    std::int16_t degree = 0;
    std::uint8_t flags = 0;

    enum Flag : std::uint8_t {
        HasOffsetX = 1,
        HasOffsetY = 2,
        // A gap comes before this sample (a new run, scans without a reading): no line
        // joins it to the one before.
        BreakBefore = 4,
    };

    static PlotSample fromScan(const ScanValues &scan, double t, std::int64_t utcMs,
                               std::int64_t runMs);
    ScanValues toScan() const;
    // sqrt, not hypot: a ten-minute plot takes it 150,000 times a frame, and hypot's care
    // for overflow costs several times as much where none can happen.
    float field() const { return std::sqrt(adjX * adjX + adjY * adjY); }
};

// The series the plot draws, in legend order.
enum class PlotSeries { RawX, RawY, AdjX, AdjY, Field, Bearing, Heading, Target };
constexpr int kPlotSeriesCount = 8;

// Whether a series is in degrees (drawn against the right-hand axis, and wrapping at 360).
constexpr bool isAngleSeries(PlotSeries series) {
    return series == PlotSeries::Bearing || series == PlotSeries::Heading ||
           series == PlotSeries::Target;
}

// The sample's value in a series; NaN where it has none (no heading while not steering).
double seriesValue(const PlotSample &sample, PlotSeries series);
