/*
 * Shows a check box with a label beside it, and keeps a gamepad driver alive only while the box is
 * ticked. Whether driver_ is set is the single record of on and off, and ticking, calls from code
 * and the destructor all pass through setOn. The driver's padChanged signal leads to showPad,
 * which rewrites the label from the driver's state.
 */
#include "gamepad_switch.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

GamepadSwitch::GamepadSwitch(GamepadDriver::Hooks hooks, QWidget *parent)
    : QWidget(parent), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("GamepadSwitch"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    check_ = new QCheckBox(tr("Gamepad"), this);
    check_->setObjectName(QStringLiteral("CheckGamepad"));
    check_->setAccessibleName(tr("Gamepad"));
    check_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    check_->setToolTip(tr("Drive with a gamepad: hold the left shoulder button and steer with "
                          "the left stick or the d-pad, at up to the drive pad's speeds; "
                          "letting go stops the robot, and so does A (Ctrl+G)"));
    layout->addWidget(check_);
    pad_ = new QLabel(this);
    pad_->setObjectName(QStringLiteral("StatusGamepad"));
    pad_->hide();
    layout->addWidget(pad_);
    connect(check_, &QCheckBox::toggled, this, &GamepadSwitch::setOn);
}

// Runs before the members and child widgets are destroyed, so setOn can still use check_ and pad_.
GamepadSwitch::~GamepadSwitch() {
    setOn(false);
}

void GamepadSwitch::setOn(bool on) {
    // Also keeps the destructor from calling finish() on a null driver when the switch is already
    // off.
    if (on == isOn())
        return;
    if (on) {
        // hooks_ is not moved from, because each new tick builds another driver with it.
        driver_ = std::make_unique<GamepadDriver>(hooks_);
        connect(driver_.get(), &GamepadDriver::padChanged, this, &GamepadSwitch::showPad);
    } else {
        driver_->finish();
        driver_.reset();
    }
    // Without the blocker, a call from code would send toggled back into setOn.
    const QSignalBlocker quiet(check_);
    check_->setChecked(on);
    showPad();
}

void GamepadSwitch::showPad() {
    QString text;
    QString tip;
    // An error wins over a missing pad, since the name may be empty in both cases. With no driver
    // both texts stay empty and the label is hidden.
    if (driver_ && !driver_->error().isEmpty()) {
        text = tr("no gamepad: %1").arg(driver_->error());
        tip = tr("SDL could not read game controllers: %1").arg(driver_->error());
    } else if (driver_ && driver_->padName().isEmpty()) {
        text = tr("no pad"); // short: the status line is one row shared by many
        tip = tr("No game controller is plugged in; the first one plugged in is used");
    } else if (driver_) {
        text = driver_->padName();
        tip = tr("Driving with %1: hold the left shoulder button to drive").arg(text);
    }
    pad_->setText(text);
    pad_->setToolTip(tip);
    pad_->setAccessibleName(text);
    pad_->setVisible(!text.isEmpty());
}
