#pragma once

#include "geometry.h"

#include <array>
#include <vector>

namespace calib {

// A raw component this far from zero is the sensor's 16-bit range clipped, not a field.
constexpr double kSaturationLimit = 32767;
// Whether a raw reading has a component at the limit of the sensor's range.
bool isSaturated(Point raw);

// The raw vectors a fit is made from: one per whole degree of bearing, the degrees the
// compass history uses and cleared when it is, so a slow turn weighs no arc more than
// another. Each is the mean of the raw readings that fell into its degree: the latest alone,
// as the history keeps it, is the one whose noise carried it furthest along the turn, and
// that choice bends the ring (an ellipse fitted to such samples turns by most of a degree
// at 1% noise). Until enough degrees hold a sample (just after a reset, or with offsets so
// far off that every bearing falls into a few degrees), recent raw readings are used as
// well; those are kept only when the bearing has moved on since the last one kept, so a
// robot standing still does not pile up readings at one heading. Readings at the limit of
// the sensor's range are counted, not kept: a clipped component is not the field.
class CalibrationSamples {
public:
    static constexpr int kDegrees = 360;
    static constexpr int kRecentCapacity = 360;
    // A quarter turn of history is enough to fit from it alone.
    static constexpr int kEnoughDegrees = 90;
    // Degrees the bearing must move before another recent reading is kept: clear of the
    // bearing's noise when still, about 180 readings a turn when turning.
    static constexpr double kRecentStep = 2.0;
    // One raw reading and the bearing the scan gave it: into the mean of its degree (the
    // history's: rounded, ties to even, 359.5 and above in 359), and into the recent ring
    // if the bearing moved at least kRecentStep from the last one kept there (the oldest
    // goes once the ring is full).
    void addReading(double x, double y, double bearing);
    // The history was cleared: so are the degrees and the saturated count. The recent ring
    // stays.
    void clearDegrees();
    void clearRecent();
    int degreeCount() const;
    int recentCount() const { return count_; }
    // Readings left out since the degrees were last cleared, for their saturation.
    int saturatedCount() const { return saturated_; }

    // The degrees' means, plus the recent readings while fewer than kEnoughDegrees degrees
    // hold a sample.
    std::vector<Point> points() const;

private:
    struct Sum {
        double x = 0, y = 0;
        int count = 0;
    };
    std::array<Sum, kDegrees> degrees_{};
    std::array<Point, kRecentCapacity> ring_{};
    int next_ = 0;
    int count_ = 0;
    int saturated_ = 0;
    double lastBearing_ = 0;
};

} // namespace calib
