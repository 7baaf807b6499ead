#pragma once

#include "geometry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace calib {

// The raw vectors a fit is made from. The compass history keeps one raw vector per whole
// degree of bearing, so a slow turn weighs no arc more than another; until it holds enough
// degrees (just after a reset, or with offsets so far off that every bearing falls into a
// few degrees), recent raw readings are used as well. Those are kept only when the bearing
// has moved on since the last one kept, so a robot standing still does not pile up
// readings at one heading.
class CalibrationSamples {
public:
    static constexpr int kDegrees = 360;
    static constexpr int kRecentCapacity = 360;
    // A quarter turn of history is enough to fit from it alone.
    static constexpr int kEnoughDegrees = 90;
    // Degrees the bearing must move before another recent reading is kept: clear of the
    // bearing's noise when still, about 180 readings a turn when turning.
    static constexpr double kRecentStep = 2.0;
    using DegreeTable = std::array<std::int16_t, kDegrees>;

    // One raw reading and the bearing the scan gave it; kept if the bearing moved at least
    // kRecentStep from the last one kept. The oldest goes once the ring is full.
    void addRecent(double x, double y, double bearing);
    void clearRecent();
    int recentCount() const { return count_; }

    // The history's raw entries (degrees whose count is above zero), plus the recent
    // readings while the history holds fewer than kEnoughDegrees degrees.
    std::vector<Point> points(const DegreeTable &rawX, const DegreeTable &rawY,
                              const DegreeTable &counts) const;

private:
    std::array<Point, kRecentCapacity> ring_{};
    int next_ = 0;
    int count_ = 0;
    double lastBearing_ = 0;
};

} // namespace calib
