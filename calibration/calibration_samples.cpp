#include "calibration_samples.h"

namespace calib {

void CalibrationSamples::addRecent(double x, double y, double bearing) {
    if (count_ > 0 && std::abs(wrapDifference(bearing - lastBearing_)) < kRecentStep)
        return;
    lastBearing_ = bearing;
    ring_[next_] = {x, y};
    next_ = (next_ + 1) % kRecentCapacity;
    if (count_ < kRecentCapacity)
        ++count_;
}

void CalibrationSamples::clearRecent() {
    next_ = 0;
    count_ = 0;
}

std::vector<Point> CalibrationSamples::points(const DegreeTable &rawX, const DegreeTable &rawY,
                                              const DegreeTable &counts) const {
    std::vector<Point> points;
    points.reserve(kDegrees + kRecentCapacity);
    for (int i = 0; i < kDegrees; ++i)
        if (counts[i] > 0)
            points.push_back({double(rawX[i]), double(rawY[i])});
    if (static_cast<int>(points.size()) < kEnoughDegrees) {
        // Oldest first, so the points read in the order they came.
        const int first = (next_ - count_ + kRecentCapacity) % kRecentCapacity;
        for (int k = 0; k < count_; ++k)
            points.push_back(ring_[(first + k) % kRecentCapacity]);
    }
    return points;
}

} // namespace calib
