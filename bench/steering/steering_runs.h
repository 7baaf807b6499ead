#pragma once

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

} // namespace steering_runs
