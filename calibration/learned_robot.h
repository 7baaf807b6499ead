#pragma once

#include <vector>

namespace calib {

// How the connected robot moves, as "Learn the robot" measured it, kept with the
// calibration. Turn speed s means the order "=s,-s" (right) or "=-s,s" (left); its
// wheel-speed difference L - R is 2s.
struct LearnedRobot {
    struct Rate {
        int speed = 0;      // turn speed, positive to the right
        double perUnit = 0; // degrees a second per unit of wheel-speed difference
    };
    std::vector<Rate> rates;
    double ratePerUnit = 0;  // their mean: degrees a second per unit of L - R
    int startSpeed = 1;      // the smallest turn speed that starts the robot from rest
    double startSeconds = 0; // how long it was held before the robot moved
    double deadBand = 0;     // the wheel-speed difference it needs to start, estimated
    double lagSeconds = 0;   // the time constant of the turn's step response
    double coastDegrees = 0; // how far it ran on after "s"
    double coastSeconds = 0; // the same as time at the turn rate before the stop
    double noiseDegrees = 0; // standard deviation of the heading at rest
    // The field while the wheels turn at the top turn speed against at rest: the shift's
    // size as a share of the field and what it turns the bearing by; and the motors' field
    // per unit of wheel speed (each wheel its half), forward and back, in counts.
    double motorShare = 0, motorDegrees = 0;
    double motorForwardX = 0, motorForwardY = 0, motorBackX = 0, motorBackY = 0;
    // The wheels' bias: the difference L - R they run at per unit of the speed both are told
    // (positive: the left wheel faster, the robot turning clockwise going forward), from the
    // runs forward and back; 0 when none was clearly there.
    double wheelBias = 0;
    double seconds = 0; // how long learning took
    double turns = 0;   // how far the robot turned, both ways together, in turns
    // Read off the heading the field gives, its ellipse fitted while learning (not kept in a
    // file): a bearing not yet calibrated did not stretch the figures.
    bool offTheField = false;

    // Degrees a second per unit of turn speed s (twice the per-unit rate).
    double ratePerTurnSpeed() const { return 2 * ratePerUnit; }
};

} // namespace calib
