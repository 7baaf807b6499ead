#pragma once

#include <QtGlobal>
#include <optional>

namespace pad {

// What the poll read of a pad: the left stick (SDL's range, -32768 to 32767, y growing
// downwards), the d-pad, the enable button (the left shoulder) and the stop button (A, the
// south face button).
struct State {
    int stickX = 0;
    int stickY = 0;
    bool up = false;
    bool down = false;
    bool left = false;
    bool right = false;
    bool enable = false;
    bool stop = false;
};

// The speed panel's speeds: a wheel goes no faster than the larger of the two.
struct Limits {
    int move = 0;
    int turn = 0;
};

struct Wheels {
    int left = 0;
    int right = 0;
    bool operator==(const Wheels &other) const {
        return left == other.left && right == other.right;
    }
    bool operator!=(const Wheels &other) const { return !(*this == other); }
};

struct Command {
    enum class Kind { Drive, Stop };
    Kind kind = Kind::Stop;
    Wheels wheels;
};

// Turns the pad's readings into drive commands. The pad drives only while the enable button
// is held, and sends a command only when the wheels change; the drive ends with a stop when
// the enable button is let go, the stick comes back to the middle, the pad is gone, or no
// reading has come for kStaleMs (the poll held up). The stop button stops, driving or not.
class PadDrive {
public:
    static constexpr qint64 kStaleMs = 500;
    // Below this much of the stick's travel it counts as in the middle: a pad's sticks rest
    // a little off centre.
    static constexpr int kDeadZone = 8000;

    // state: the reading taken at nowMs (milliseconds on any steady clock), or none when no
    // pad is there. The command to send, if any.
    std::optional<Command> take(const std::optional<State> &state, Limits limits, qint64 nowMs);
    // The command was not sent (no link), or the pad's driving ends: nothing drives again
    // until the enable button has been let go and pressed anew, so a pad held while the
    // link opens does not start the robot by itself.
    void forget();
    bool driving() const { return driving_; }

    // The wheels for a reading: the d-pad when pressed, the stick otherwise; forward at up to
    // the move speed, turning at up to the turn speed, each wheel within the larger of the two.
    static Wheels wheelsFor(const State &state, Limits limits);

private:
    std::optional<Command> stop();

    bool driving_ = false;
    Wheels sent_;
    bool stopHeld_ = false;
    bool mustLetGo_ = false;
    std::optional<qint64> lastReading_;
};

} // namespace pad
