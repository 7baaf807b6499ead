/*
 * Turns a pad button and the two speeds into a command body, and the same speeds into what the
 * panel shows. Commands round down while the bars round to nearest: a speed of 4.7 drives at 4 but
 * puts the bar at 5.
 */
#include "drive_commands.h"

#include "drive_body.h"
#include "number_text.h"

#include <cmath>

namespace {

long long floorToInt(double v) {
    return static_cast<long long>(std::floor(v));
}

} // namespace

QString DriveCommands::speedBody(long long left, long long right) {
    return drivebody::speeds(left, right);
}

QString DriveCommands::body(Button button, double moveSpeed, float turnSpeed) {
    // Rounded down before the sign is applied, so both directions are equally fast: 10.5 gives 10
    // and -10, where rounding -10.5 down would give -11.
    const long long move = floorToInt(moveSpeed);
    const long long turn = floorToInt(turnSpeed);
    switch (button) {
    case Button::Go:
        return speedBody(move, move);
    case Button::Back:
        return speedBody(-move, -move);
    case Button::Left:
        return speedBody(-turn, turn);
    case Button::Right:
        return speedBody(turn, -turn);
    case Button::Stop:
        break;
    }
    return drivebody::stop();
}

SpeedPanelView SpeedPanelView::of(double moveSpeed, float turnSpeed) {
    SpeedPanelView view;
    view.moveBar = static_cast<int>(numtext::roundHalfEven(moveSpeed));
    view.moveText = numtext::formatDouble15(moveSpeed);
    view.turnBar = static_cast<int>(numtext::roundHalfEven(turnSpeed));
    view.turnText = numtext::formatSingle(turnSpeed);
    return view;
}
