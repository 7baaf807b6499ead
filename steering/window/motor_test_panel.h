#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace steering {
class SteeringControl;
}

// "Motor test" in the Calibration window: starts and stops the test, shows what it found,
// and the switch "Subtract the motors' field" (usable once a test has measured one).
class MotorTestPanel : public QWidget {
    Q_OBJECT
public:
    explicit MotorTestPanel(steering::SteeringControl &control, QWidget *parent = nullptr);

    QPushButton *ButtonMotorTest = nullptr;
    QCheckBox *CheckSubtract = nullptr;
    QLabel *LabelResult = nullptr;

    void toggle();

private:
    void showState();
    void showResult(bool completed);

    steering::SteeringControl &control_;
};
