/*
 * Turns scans into samples and appends them to the buffer. scanDone stamps a live scan from the
 * clocks, add takes the caller's times, and both end in keep; a scan without a reading only marks
 * a break.
 */
#include "plot_feed.h"

PlotFeed::PlotFeed(PlotBuffer &buffer) : buffer_(buffer) {}

void PlotFeed::runBegan() {
    runStart_ = Clock::now();
    buffer_.markBreak();
}

double PlotFeed::now() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void PlotFeed::scanDone(const ScanValues &scan) {
    if (!scan.reading) {
        buffer_.markBreak(); // no line across a scan that brought nothing
        return;
    }
    using namespace std::chrono;
    // t and runMs come from the steady clock, so setting the system clock shifts only utcMs.
    const auto at = Clock::now();
    const auto utcMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto runMs = duration_cast<milliseconds>(at - runStart_).count();
    keep(PlotSample::fromScan(scan, duration<double>(at - start_).count(), utcMs, runMs),
         scan.vecAngle);
}

void PlotFeed::add(const ScanValues &scan, double t, std::int64_t utcMs, std::int64_t runMs) {
    if (!scan.reading) {
        buffer_.markBreak();
        return;
    }
    keep(PlotSample::fromScan(scan, t, utcMs, runMs), scan.vecAngle);
}

void PlotFeed::keep(PlotSample sample, double bearing) {
    // Fills the NaN defaults in place, so it has to run before the append.
    if (steering_)
        steering_(bearing, &sample.heading, &sample.target);
    buffer_.append(sample);
}
