/*
 * Gathers raw readings for the fit in two stores: a running sum per degree of bearing, and a ring
 * of recent readings that helps out while few degrees are filled. Each store is cleared
 * separately.
 */
#include "calibration_samples.h"

#include "angles.h"

#include <algorithm>
#include <cmath>

namespace calib {

namespace {

// The history's degree of a bearing: rounded, ties to even, 359.5 and above in 359.
int degreeOf(double bearing) {
    // NaN needs its own case because clamp would pass it through to the cast.
    const double clamped =
        std::isnan(bearing) ? 0 : std::clamp(bearing, 0.0, CalibrationSamples::kDegrees - 1.0);
    return static_cast<int>(std::nearbyint(clamped));
}

} // namespace

bool isSaturated(Point raw) {
    return std::abs(raw.x) >= kSaturationLimit || std::abs(raw.y) >= kSaturationLimit;
}

void CalibrationSamples::addReading(double x, double y, double bearing) {
    // One such value would spoil its degree's sum until the next clearing.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (isSaturated({x, y})) {
        ++saturated_;
        return;
    }
    Sum &sum = degrees_[degreeOf(bearing)];
    sum.x += x;
    sum.y += y;
    ++sum.count;

    // The sum above has already taken the reading; only the ring skips it. The last bearing moves
    // only on storing, so a slow turn still adds up to a step.
    if (count_ > 0 && std::abs(angles::wrap180(bearing - lastBearing_)) < kRecentStep)
        return;
    lastBearing_ = bearing;
    ring_[next_] = {x, y};
    next_ = (next_ + 1) % kRecentCapacity;
    if (count_ < kRecentCapacity)
        ++count_;
}

void CalibrationSamples::clearDegrees() {
    degrees_.fill(Sum{});
    saturated_ = 0;
}

int CalibrationSamples::degreeCount() const {
    return static_cast<int>(
        std::count_if(degrees_.begin(), degrees_.end(), [](const Sum &s) { return s.count > 0; }));
}

void CalibrationSamples::clearRecent() {
    next_ = 0;
    count_ = 0;
}

std::vector<Point> CalibrationSamples::points() const {
    std::vector<Point> points;
    points.reserve(kDegrees + kRecentCapacity);
    // Means give each degree equal weight, however long the robot stood there.
    for (const Sum &s : degrees_)
        if (s.count > 0)
            points.push_back({s.x / s.count, s.y / s.count});
    if (static_cast<int>(points.size()) < kEnoughDegrees) {
        // Oldest first, so the points read in the order they came.
        const int first = (next_ - count_ + kRecentCapacity) % kRecentCapacity;
        // In a full ring, the oldest entry is the one next_ would overwrite.
        for (int k = 0; k < count_; ++k)
            points.push_back(ring_[(first + k) % kRecentCapacity]);
    }
    return points;
}

} // namespace calib
