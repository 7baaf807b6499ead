#pragma once

#include <functional>
#include <optional>
#include <vector>

class Form1;
class TracedSim;
namespace steering {
class SteeringControl;
}

// What both steering benchmarks do through the real program against robot-sim.
namespace steering_runs {

steering::SteeringControl &control(Form1 &form);
// Until no automatic mode is under way, at most timeoutMs; false if one still is.
bool waitIdle(Form1 &form, int timeoutMs);

// A square of 3 s sides turning right, judged by robot-sim's true heading: where the robot
// headed at the start, when each corner's turn finished, and half a second after the end.
struct Square {
    double start = 0;
    std::vector<double> corners;
    double end = 0;
    // Each corner against the start turned by 90 degrees a corner, degrees.
    std::vector<double> cornerErrors() const;
};
Square driveSquare(Form1 &form, TracedSim &sim);

// One turn to a target sign * distance degrees from the heading now (sign +1 turns right),
// judged by robot-sim's true heading settleMs after it ended.
struct Turn {
    double distance = 0;
    int sign = 1;
    double seconds = 0;   // from its start until it ended
    double error = 0;     // the true heading against the target, afterwards
    double overshoot = 0; // furthest past the target while it turned, degrees
};
// start begins the turn to the target it is given; none if it did not end within 20 s.
std::optional<Turn> measureTurn(Form1 &form, TracedSim &sim, double distance, int sign,
                                int settleMs, const std::function<void(double)> &start);

} // namespace steering_runs
