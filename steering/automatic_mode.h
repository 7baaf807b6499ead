#pragma once

#include <QString>
#include <optional>

namespace steering {

// The speeds the modes may use: the drive pad's, and the speed panel's limits.
struct DriveLimits {
    int moveSpeed = 10; // "Go" and "Back", 1 .. maxMove
    int turnSpeed = 4;  // the top speed of a turn on the spot, 1 .. maxTurn
    int maxMove = 25;
    int maxTurn = 10;
};

// What a mode wants the wheels to do now.
struct DriveOrder {
    int left = 0;
    int right = 0;
    bool isStop() const { return left == 0 && right == 0; }
    bool operator==(const DriveOrder &o) const { return left == o.left && right == o.right; }
    bool operator!=(const DriveOrder &o) const { return !(*this == o); }
};

// One step of a mode on a new reading.
struct ModeStep {
    DriveOrder order;
    bool finished = false; // the mode is done: the robot is stopped and the mode ends
    QString outcome;       // when finished: what came of it, in words
    bool failed = false;   // when finished: it could not do what it is for (outcome says why)
    // Seconds after which the wheels are to stop, before the next reading comes (0: the order
    // holds until the next step): a push shorter than a scan.
    double stopAfter = 0;
};

// An automatic mode: steps on each new heading (degrees, the steering heading) at time t
// (seconds on a monotonic clock), never waiting for anything.
class AutomaticMode {
public:
    virtual ~AutomaticMode() = default;
    virtual ModeStep step(double heading, double t) = 0;
    // The state in words, e.g. "turning to 90.0°: 12.4° to go".
    virtual QString stateText() const = 0;
    // The heading it steers to, if any (for the plot).
    virtual std::optional<double> target() const { return std::nullopt; }
    // Whether a bearing that moves against the turn commanded is a fault of this mode.
    virtual bool watchesDirection() const { return true; }
    // Whether its bearing is corrected, and so follows the heading evenly. An uncorrected
    // one (calibrating) may swing fast where the field's ring passes near the centre: only
    // far larger jumps count as the sensor's.
    virtual bool bearingCorrected() const { return true; }
};

} // namespace steering
