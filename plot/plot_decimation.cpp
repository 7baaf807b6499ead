#include "plot_decimation.h"

#include <algorithm>
#include <cmath>

namespace plotdata {

double angleStep(double from, double to) {
    double d = std::fmod(to - from, 360.0);
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

namespace {

// One column's four points as they are gathered.
struct Column {
    long index = -1;
    double first = 0, lo = 0, hi = 0, last = 0;
};

void flush(const Column &c, Polyline &line) {
    if (c.index < 0)
        return;
    const double x = static_cast<double>(c.index);
    line.push_back({x, c.first});
    // Lowest and highest in the order that joins the first to the last with the least jump.
    if (c.lo != c.first || c.hi != c.first || c.last != c.first) {
        if (std::abs(c.first - c.lo) < std::abs(c.first - c.hi)) {
            line.push_back({x, c.lo});
            line.push_back({x, c.hi});
        } else {
            line.push_back({x, c.hi});
            line.push_back({x, c.lo});
        }
        line.push_back({x, c.last});
    }
}

} // namespace

Decimated decimate(const PlotBuffer &buffer, PlotSeries series, double t0, double t1,
                   int columns, double gapSeconds) {
    Decimated out;
    if (buffer.empty() || columns <= 0 || !(t1 > t0))
        return out;
    const bool angle = isAngleSeries(series);
    const double perColumn = (t1 - t0) / columns;
    std::size_t i = buffer.lowerBound(t0);
    Polyline line;
    Column column;
    bool have = false; // a value earlier on this line
    bool seen = false; // any value at all
    double prevT = 0, prevRaw = 0, unwrapped = 0;
    const auto endLine = [&] {
        flush(column, line);
        column = Column{};
        if (!line.empty())
            out.lines.push_back(std::move(line));
        line = Polyline{};
        have = false;
    };
    for (; i < buffer.size(); ++i) {
        const PlotSample &s = buffer.at(i);
        if (s.t > t1)
            break;
        const double raw = seriesValue(s, series);
        if (!std::isfinite(raw)) {
            endLine();
            continue;
        }
        const bool gap = (s.flags & PlotSample::BreakBefore) || (have && s.t - prevT > gapSeconds);
        if (gap)
            endLine();
        double value = raw;
        if (angle) {
            // Unwrapped from the previous sample of the line; a new line starts at its own
            // value in 0 .. 360, which drawing modulo 360 shows the same.
            unwrapped = have ? unwrapped + angleStep(prevRaw, raw) : raw;
            value = unwrapped;
        }
        const long index =
            std::clamp(static_cast<long>((s.t - t0) / perColumn), 0L, static_cast<long>(columns - 1));
        if (index != column.index) {
            flush(column, line);
            column = Column{index, value, value, value, value};
        } else {
            column.lo = std::min(column.lo, value);
            column.hi = std::max(column.hi, value);
            column.last = value;
        }
        if (!seen) {
            out.min = out.max = value;
            seen = true;
        }
        out.min = std::min(out.min, value);
        out.max = std::max(out.max, value);
        have = true;
        prevT = s.t;
        prevRaw = raw;
    }
    endLine();
    return out;
}

void niceRange(double lo, double hi, double *outLo, double *outHi) {
    if (!(std::isfinite(lo) && std::isfinite(hi)) || lo > hi) {
        *outLo = 0;
        *outHi = 1;
        return;
    }
    double span = hi - lo;
    if (span < 1e-9)
        span = std::max(1.0, std::abs(hi) * 0.1);
    const double margin = span * 0.05;
    lo -= margin;
    hi += margin;
    // Ends on a multiple of a round step: 1, 2 or 5 times a power of ten, about a tenth of it.
    const double raw = (hi - lo) / 10;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = m * power;
        if (step >= raw)
            break;
    }
    *outLo = std::floor(lo / step) * step;
    *outHi = std::ceil(hi / step) * step;
}

} // namespace plotdata
