#include "pad_drive.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pad {

namespace {

// -1 to 1 from a stick axis, 0 within the dead zone, growing from its edge.
double travel(int axis) {
    const double magnitude = std::abs(static_cast<double>(axis));
    if (magnitude <= PadDrive::kDeadZone)
        return 0;
    const double share =
        std::min(1.0, (magnitude - PadDrive::kDeadZone) / (32767.0 - PadDrive::kDeadZone));
    return axis < 0 ? -share : share;
}

} // namespace

Wheels PadDrive::wheelsFor(const State &state, Limits limits) {
    double forward = 0;
    double turn = 0;
    if (state.up || state.down || state.left || state.right) {
        forward = (state.up ? 1 : 0) - (state.down ? 1 : 0);
        turn = (state.right ? 1 : 0) - (state.left ? 1 : 0);
    } else {
        forward = -travel(state.stickY); // the stick's y grows towards the operator
        turn = travel(state.stickX);
    }
    double left = forward * limits.move + turn * limits.turn;
    double right = forward * limits.move - turn * limits.turn;
    const double most = std::max(std::abs(left), std::abs(right));
    const double limit = std::max(limits.move, limits.turn);
    if (most > limit && most > 0) {
        left *= limit / most;
        right *= limit / most;
    }
    // Towards zero, so that a wheel never exceeds the limit and back mirrors forward.
    return {static_cast<int>(std::trunc(left)), static_cast<int>(std::trunc(right))};
}

std::optional<Command> PadDrive::stop() {
    driving_ = false;
    sent_ = {};
    return Command{Command::Kind::Stop, {}};
}

void PadDrive::forget() {
    driving_ = false;
    sent_ = {};
    mustLetGo_ = true;
}

std::optional<Command> PadDrive::take(const std::optional<State> &state, Limits limits,
                                      qint64 nowMs) {
    const bool stale = lastReading_ && nowMs - *lastReading_ > kStaleMs;
    if (!state) {
        lastReading_.reset();
        stopHeld_ = false;
        return driving_ ? stop() : std::nullopt;
    }
    lastReading_ = nowMs;
    const bool stopPressed = state->stop && !stopHeld_;
    stopHeld_ = state->stop;
    // A stale drive ends before anything read now may start another.
    if ((stale && driving_) || stopPressed)
        return stop();
    if (!state->enable)
        mustLetGo_ = false;
    const Wheels wheels =
        state->enable && !state->stop && !mustLetGo_ ? wheelsFor(*state, limits) : Wheels{};
    if (wheels == Wheels{})
        return driving_ ? stop() : std::nullopt;
    if (driving_ && wheels == sent_)
        return std::nullopt;
    driving_ = true;
    sent_ = wheels;
    return Command{Command::Kind::Drive, wheels};
}

} // namespace pad
