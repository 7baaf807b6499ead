/*
 * Drives squares and single turns through the program's steering control and judges them by the
 * true heading in the simulator's trace. Each run starts an automatic mode, waits until the
 * supervisor is idle, then lets the robot settle before the last heading is read. The simulator
 * must have traced a heading before a run starts.
 */
#include "steering_runs.h"

#include "angles.h"
#include "form1.h"
#include "form1_rig.h"
#include "square_drive.h"
#include "steering_control.h"
#include "steering_link.h"
#include "trace_line.h"
#include "traced_sim.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace steering_runs {

steering::SteeringControl &control(Form1 &form) {
    return form.steering().control();
}

bool waitIdle(Form1 &form, int timeoutMs) {
    return Form1Rig::runUntil([&] { return !control(form).supervisor().active(); }, 2, timeoutMs);
}

// Each corner is held against the start, not the corner before, so errors add up along the square.
// With start 350 and a first corner at 82, 82 - 440 = -358 wraps to 2.
std::vector<double> Square::cornerErrors() const {
    std::vector<double> errors;
    for (std::size_t i = 0; i < corners.size(); ++i)
        errors.push_back(angles::wrap180(corners[i] - (start + 90.0 * static_cast<double>(i + 1))));
    return errors;
}

Square driveSquare(Form1 &form, TracedSim &sim) {
    Form1Rig::runFor(500);
    Square square;
    square.start = *sim.trueHeading();
    const QMetaObject::Connection watch =
        QObject::connect(&control(form), &steering::SteeringControl::changed, [&] {
            const steering::AutomaticMode *m = control(form).supervisor().mode();
            if (!m)
                m = control(form).supervisor().lastMode();
            const auto *sq = dynamic_cast<const steering::SquareDrive *>(m);
            // The size check takes one heading per finished corner, however often the signal
            // comes.
            if (sq && sq->cornerErrors().size() > square.corners.size())
                square.corners.push_back(*sim.trueHeading());
        });
    control(form).driveSquare(3, true);
    waitIdle(form, 60000);
    // The slot writes to the local square, so it must be gone before the return.
    QObject::disconnect(watch);
    Form1Rig::runFor(500);
    square.end = *sim.trueHeading();
    return square;
}

std::optional<Turn> measureTurn(Form1 &form, TracedSim &sim, double distance, int sign,
                                int settleMs, const std::function<void(double)> &start) {
    const double target = angles::wrap360(*control(form).heading() + sign * distance);
    const long long from = traceline::nowMicros();
    QElapsedTimer clock;
    clock.start();
    start(target);
    if (!waitIdle(form, 20000))
        return std::nullopt;
    Turn turn;
    turn.distance = distance;
    turn.sign = sign;
    turn.seconds = clock.elapsed() / 1000.0;
    Form1Rig::runFor(settleMs);
    // The sign makes "past the target" positive both ways: turning left to 270, a heading of 267
    // gives -1 * -3 = 3. Headings traced while settling count too.
    for (const TracedSim::Truth &k : sim.truths())
        if (k.micros >= from)
            turn.overshoot = std::max(turn.overshoot, sign * angles::wrap180(k.heading - target));
    turn.error = std::abs(angles::wrap180(*sim.trueHeading() - target));
    return turn;
}

} // namespace steering_runs
