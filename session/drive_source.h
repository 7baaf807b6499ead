#pragma once

#include <QString>

// Who sets the robot moving. Every way of driving goes through the session under one of these,
// so that the rules for driving are kept in one place.
enum class DriveSource {
    None,     // nobody: the robot was last told to stop, or the link is closed
    Pad,      // the drive pad, its buttons or its keys
    Console,  // a command typed into the console
    Steering, // an automatic mode
    Remote,   // a client over the broker
    Gamepad,  // a game controller
};

// Words for the status line and the broker: "the drive pad", "steering", ...
QString driveSourceText(DriveSource source);
