#pragma once

#include "gamepad_driver.h"

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;

// "Gamepad" in the main window's status line: the check box that turns driving by gamepad
// on and off (SDL is started only while it is ticked) and the name of the pad in use.
class GamepadSwitch : public QWidget {
    Q_OBJECT
public:
    explicit GamepadSwitch(GamepadDriver::Hooks hooks, QWidget *parent = nullptr);
    ~GamepadSwitch() override;

    void setOn(bool on);
    bool isOn() const { return driver_ != nullptr; }
    GamepadDriver *driver() const { return driver_.get(); }

    QCheckBox *checkBox() const { return check_; }
    QLabel *padLabel() const { return pad_; }

private:
    void showPad();

    GamepadDriver::Hooks hooks_;
    QCheckBox *check_ = nullptr;
    QLabel *pad_ = nullptr;
    std::unique_ptr<GamepadDriver> driver_;
};
