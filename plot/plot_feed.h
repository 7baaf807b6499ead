#pragma once

#include "plot_buffer.h"
#include "scan_values.h"

#include <chrono>
#include <functional>

// Puts the readings into the plot's buffer: a live run's as its scans end (as an observer of
// the scan, like the recording), a played recording's with their own times.
class PlotFeed : public ScanObserver {
public:
    using Clock = std::chrono::steady_clock;
    // While steering: the heading that steers for this bearing, and its target (NaN: none).
    // Returns false when not steering.
    using Steering = std::function<bool(double bearing, float *heading, float *target)>;

    explicit PlotFeed(PlotBuffer &buffer);

    void setSteering(Steering steering) { steering_ = std::move(steering); }
    // A run began now: its first reading is not joined to the last run's.
    void runBegan();
    // Live: seconds on the feed's own clock.
    void scanDone(const ScanValues &scan) override;
    // Played: t, the UTC time and run_s as the recording has them.
    void add(const ScanValues &scan, double t, std::int64_t utcMs, std::int64_t runMs);
    double now() const;

private:
    void keep(PlotSample sample, double bearing);

    PlotBuffer &buffer_;
    Steering steering_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point runStart_ = start_;
};
