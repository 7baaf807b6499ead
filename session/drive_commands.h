#pragma once

#include <QString>

// Command bodies of the five drive pad buttons, and the speed panel's view of the speeds.
class DriveCommands {
public:
    enum class Button { Go, Back, Left, Right, Stop };

    // "=" left "," right with each speed rounded down: Go/Back at the move speed,
    // Left/Right turning on the spot at the turn speed; Stop is "s".
    static QString body(Button button, double moveSpeed, float turnSpeed);
    // "=" left "," right in plain decimal: minus sign when negative, no plus, no leading zeros.
    static QString speedBody(long long left, long long right);
};

// What the speed panel shows when it opens: each bar at its speed rounded to nearest (ties
// to even), and the speed itself as text beside it.
struct SpeedPanelView {
    int moveBar = 0;
    QString moveText;
    int turnBar = 0;
    QString turnText;

    static SpeedPanelView of(double moveSpeed, float turnSpeed);
};
