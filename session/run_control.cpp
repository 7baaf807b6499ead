/*
 * Tracks a run with two flags: a stop clears both, and the run then counts as stopping until
 * linkClosed() sets stopped again.
 */
#include "run_control.h"

#include "number_text.h"

namespace {

constexpr double kMinIntervalMs = 1;
constexpr double kMaxIntervalMs = 10000;

} // namespace

RunControl::State RunControl::state() const {
    if (running)
        return State::Running;
    return stopped ? State::Idle : State::Stopping;
}

bool RunControl::beginStart() {
    if (starting_ || running)
        return false;
    starting_ = true;
    return true;
}

void RunControl::startCompleted() {
    starting_ = false;
    running = true;
}

bool RunControl::requestStop() {
    if (!running)
        return false;
    // stopped has stayed true throughout the run; clearing it is what makes tickAction() ask for
    // CloseLink rather than None.
    stopped = false;
    running = false;
    return true;
}

void RunControl::refuseClose() {
    requestStop();
    killreqd = true;
}

RunControl::TickAction RunControl::tickAction() const {
    if (running)
        return TickAction::Scan;
    if (!stopped)
        return TickAction::CloseLink;
    return TickAction::None;
}

std::optional<int> RunControl::scanInterval(const QString &rateText) {
    const std::optional<double> value = numtext::readNumber(rateText);
    if (!value)
        return std::nullopt;
    // Compare before converting, so that huge values cannot overflow the int.
    const double rounded = numtext::roundHalfEven(*value);
    // The limits apply to the rounded value: 0.5 rounds to 0 and is refused, while 10000.5 rounds
    // to 10000 and passes.
    if (rounded < kMinIntervalMs || rounded > kMaxIntervalMs)
        return std::nullopt;
    return static_cast<int>(rounded);
}
