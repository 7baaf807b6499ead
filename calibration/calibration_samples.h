#pragma once

#include "geometry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace calib {

// The raw vectors a fit is made from. The compass history keeps one raw vector per whole
// degree of bearing, so a slow turn weighs no arc more than another; until it holds enough
// degrees (just after a reset, or with offsets so far off that every bearing falls into a
// few degrees), the most recent raw readings are used as well.
class CalibrationSamples {
public:
    static constexpr int kDegrees = 360;
    static constexpr int kRecentCapacity = 360;
    // A quarter turn of history is enough to fit from it alone.
    static constexpr int kEnoughDegrees = 90;
    using DegreeTable = std::array<std::int16_t, kDegrees>;

    // One raw reading, as the scan stored it. The oldest goes once the ring is full.
    void addRecent(double x, double y);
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
};

} // namespace calib
