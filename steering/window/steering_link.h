#pragma once

#include "steering_control.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CalibrationLink;
class CalibrationWindow;
class MotorTestPanel;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class SteeringWindow;

// The steering in the program: the control, the "Steering…" button that opens its window,
// and "Calibrate by turning" in the Calibration window, whose caption shows the progress.
class SteeringLink : public QObject {
    Q_OBJECT
public:
    // control: the session's steering, which this shows and forwards to.
    SteeringLink(steering::SteeringControl &control, CalibrationLink &calibration,
                 QObject *parent = nullptr);
    ~SteeringLink() override;

    steering::SteeringControl &control() { return control_; }
    // "Steering…": opens the Steering window.
    QPushButton *makeButton(QWidget *parent);
    void showWindow();
signals:
    // The Steering window has just been made (it is made when first shown).
    void windowCreated(QWidget *window);

public:
    // The window the Steering window is first placed beside (the main window).
    void setAnchor(QWidget *anchor) { anchor_ = anchor; }
    // Puts the window in its place just before its first show, in place of beside the anchor.
    void setPlacer(std::function<void(QWidget *)> placer) { placer_ = std::move(placer); }
    SteeringWindow *window() const { return window_.get(); }
    void closeWindow();
    // In the Calibration window, once it exists.
    QPushButton *calibrateButton() const;
    QLabel *calibrateOutcome() const;
    // The turn speed for calibrating by turning; empty for the program's choice.
    QLineEdit *calibrateSpeed() const;
    MotorTestPanel *motorTest() const;
    // What the button does: starts calibrating by turning, or stops it.
    void toggleCalibration();

protected:
    // A mode's window closed (or Escape in the Calibration window): that mode ends.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addToCalibrationWindow(CalibrationWindow *window);
    void showCalibrationProgress();

    steering::SteeringControl &control_;
    std::unique_ptr<SteeringWindow> window_;
    QPointer<QPushButton> calibrateButton_;
    QPointer<QLabel> calibrateOutcome_;
    QPointer<QLineEdit> calibrateSpeed_;
    QPointer<MotorTestPanel> motorTest_;
    QPointer<QWidget> anchor_;
    QPointer<CalibrationWindow> calibrationWindow_;
    std::function<void(QWidget *)> placer_;
};
