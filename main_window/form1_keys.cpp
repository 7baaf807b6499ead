// The drive pad's keys and the gamepad in the main window: the keys' filter, "Latch drive
// keys" and "Gamepad" in the status line.
#include "form1.h"

#include "calibration_window.h"
#include "drive_keys.h"
#include "form_compass.h"
#include "gamepad_switch.h"
#include "status_line.h"
#include "steering_link.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

// Connects the drive pad's buttons to the keyboard and adds the two driving switches to the status
// line. setUpKeys must run before setUpDriveSwitches, which connects the latch box to keys_.
// Gamepad commands take their own path: the hooks read the session's limits and send through
// session_.driveByHand.
void Form1::setUpKeys() {
    keys_ = new DriveKeys({ButtonGo, ButtonBack, ButtonLeft, ButtonRight, ButtonStop},
                          {this, compass_.get()}, this);
    keys_->letTypeSpaces(TextCmdDebug);
    connect(calibrationWindow_.get(), &CalibrationLink::windowCreated, keys_,
            &DriveKeys::watchWindow);
}

void Form1::setUpDriveSwitches() {
    // After "Steering…": the switches of how the operator drives, side by side.
    CheckLatchKeys = new QCheckBox(tr("Latch drive keys"), statusLine_);
    CheckLatchKeys->setObjectName(QStringLiteral("CheckLatchKeys"));
    CheckLatchKeys->setAccessibleName(CheckLatchKeys->text());
    CheckLatchKeys->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    CheckLatchKeys->setToolTip(
        tr("Off: a drive key drives while it is held and stops the robot when let go. On: "
           "each press sends its command once and the robot keeps it (Ctrl+Shift+D)"));
    // toggled comes only on a change, so DriveKeys has to start in the state that the unticked box
    // shows.
    connect(CheckLatchKeys, &QCheckBox::toggled, keys_, &DriveKeys::setLatched);
    statusLine_->addPermanentControl(CheckLatchKeys);

    GamepadDriver::Hooks hooks;
    // Asked of the session at each call, not copied here, so speeds changed later apply to the
    // gamepad too.
    hooks.limits = [this] {
        const steering::DriveLimits limits = session_.driveLimits();
        return pad::Limits{limits.moveSpeed, limits.turnSpeed};
    };
    hooks.send = [this](const pad::Command &command) {
        // A stop uses the Stop button's body with zero speeds; any other kind is sent as left and
        // right wheel speeds.
        const bool stop = command.kind == pad::Command::Kind::Stop;
        const QString body =
            stop ? DriveCommands::body(DriveCommands::Button::Stop, 0, 0)
                 : DriveCommands::speedBody(command.wheels.left, command.wheels.right);
        return session_.driveByHand(DriveSource::Gamepad, tr("gamepad"), body, stop);
    };
    // The hooks capture this form, so the switch must not call them after the form is gone.
    gamepad_ = new GamepadSwitch(std::move(hooks), statusLine_);
    statusLine_->addPermanentControl(gamepad_);
}
