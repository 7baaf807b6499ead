/*
 * Packs a scan into a sample, unpacks it again for a recording row, and picks one series' value
 * out of a sample. fromScan leaves heading and target at NaN for its caller to fill; toScan drops
 * them, along with the times and BreakBefore.
 */
#include "plot_sample.h"

#include <algorithm>

PlotSample PlotSample::fromScan(const ScanValues &scan, double t, std::int64_t utcMs,
                                std::int64_t runMs) {
    PlotSample s;
    s.t = t;
    s.utcMs = utcMs;
    // A longer run stops at the limit and does not wrap: 3,000,000,000 ms becomes 2,147,483,647,
    // about 24.8 days.
    s.runMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(runMs, INT32_MIN, INT32_MAX));
    s.devHeading = scan.devHeading;
    s.s1 = scan.s1;
    s.s2 = scan.s2;
    s.rawX = scan.rawX;
    s.rawY = scan.rawY;
    // A missing offset stays 0 in the sample, so the flag alone tells it from a real 0.
    if (scan.offsetX) {
        s.offsetX = *scan.offsetX;
        s.flags |= HasOffsetX;
    }
    if (scan.offsetY) {
        s.offsetY = *scan.offsetY;
        s.flags |= HasOffsetY;
    }
    s.adjX = scan.adjX;
    s.adjY = scan.adjY;
    s.bearing = scan.vecAngle;
    s.degree = static_cast<std::int16_t>(scan.degree);
    return s;
}

ScanValues PlotSample::toScan() const {
    ScanValues scan;
    scan.reading = true;
    scan.devHeading = devHeading;
    scan.s1 = s1;
    scan.s2 = s2;
    scan.rawX = rawX;
    scan.rawY = rawY;
    if (flags & HasOffsetX)
        scan.offsetX = offsetX;
    if (flags & HasOffsetY)
        scan.offsetY = offsetY;
    scan.adjX = adjX;
    scan.adjY = adjY;
    scan.vecAngle = bearing;
    scan.degree = degree;
    return scan;
}

double seriesValue(const PlotSample &sample, PlotSeries series) {
    switch (series) {
    case PlotSeries::RawX:
        return sample.rawX;
    case PlotSeries::RawY:
        return sample.rawY;
    case PlotSeries::AdjX:
        return sample.adjX;
    case PlotSeries::AdjY:
        return sample.adjY;
    case PlotSeries::Field:
        return sample.field();
    case PlotSeries::Bearing:
        return sample.bearing;
    case PlotSeries::Heading:
        return sample.heading;
    case PlotSeries::Target:
        return sample.target;
    }
    // Reached only by a value outside the enumerators; the NaN ends the line there.
    return std::numeric_limits<double>::quiet_NaN();
}
