#include "plot_decimation.h"

#include <algorithm>
#include <cmath>

namespace plotdata {

double angleStep(double from, double to) {
    double d = to - from;
    // Bearings lie in 0 .. 360, so one turn's correction is enough; fmod only beyond.
    if (d > 540 || d < -540)
        d = std::fmod(d, 360.0);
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

namespace {

// One series' line as it is built, a sample at a time.
class LineBuilder {
public:
    LineBuilder(PlotSeries series, Decimated &out) : angle_(isAngleSeries(series)), out_(out) {}

    void add(double raw, double t, long index, bool breakBefore, double gapSeconds) {
        if (!std::isfinite(raw)) {
            end();
            return;
        }
        if (breakBefore || (have_ && t - prevT_ > gapSeconds))
            end();
        double value = raw;
        if (angle_) {
            // Unwrapped from the previous sample of the line; a new line starts at its own
            // value in 0 .. 360, which drawing modulo 360 shows the same.
            unwrapped_ = have_ ? unwrapped_ + angleStep(prevRaw_, raw) : raw;
            value = unwrapped_;
        }
        if (index != column_.index) {
            flush(column_, line_);
            column_ = Column{index, value, value, value, value};
        } else {
            column_.lo = std::min(column_.lo, value);
            column_.hi = std::max(column_.hi, value);
            column_.last = value;
        }
        if (!seen_) {
            out_.min = out_.max = value;
            seen_ = true;
        }
        out_.min = std::min(out_.min, value);
        out_.max = std::max(out_.max, value);
        have_ = true;
        prevT_ = t;
        prevRaw_ = raw;
    }

    void end() {
        flush(column_, line_);
        column_ = Column{};
        if (!line_.empty())
            out_.lines.push_back(std::move(line_));
        line_ = Polyline{};
        have_ = false;
    }

private:
    bool angle_;
    Decimated &out_;
    Polyline line_;
    Column column_;
    bool have_ = false; // a value earlier on this line
    bool seen_ = false; // any value at all
    double prevT_ = 0, prevRaw_ = 0, unwrapped_ = 0;
};

} // namespace

std::array<Decimated, kPlotSeriesCount> decimateAll(const PlotBuffer &buffer, unsigned mask,
                                                    double t0, double t1, int columns,
                                                    double gapSeconds) {
    std::array<Decimated, kPlotSeriesCount> out;
    if (buffer.empty() || columns <= 0 || !(t1 > t0) || mask == 0)
        return out;
    std::vector<std::pair<PlotSeries, LineBuilder>> builders;
    for (int i = 0; i < kPlotSeriesCount; ++i) {
        if (mask & (1u << i))
            builders.emplace_back(
                static_cast<PlotSeries>(i),
                LineBuilder(static_cast<PlotSeries>(i), out[static_cast<std::size_t>(i)]));
    }
    const double perColumn = (t1 - t0) / columns;
    const long lastColumn = static_cast<long>(columns - 1);
    for (std::size_t i = buffer.lowerBound(t0); i < buffer.size(); ++i) {
        const PlotSample &s = buffer.at(i);
        if (s.t > t1)
            break;
        const long index = std::clamp(static_cast<long>((s.t - t0) / perColumn), 0L, lastColumn);
        const bool breakBefore = s.flags & PlotSample::BreakBefore;
        for (auto &[series, builder] : builders)
            builder.add(seriesValue(s, series), s.t, index, breakBefore, gapSeconds);
    }
    for (auto &entry : builders)
        entry.second.end();
    return out;
}

Decimated decimate(const PlotBuffer &buffer, PlotSeries series, double t0, double t1, int columns,
                   double gapSeconds) {
    const auto i = static_cast<unsigned>(series);
    return decimateAll(buffer, 1u << i, t0, t1, columns, gapSeconds)[i];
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
