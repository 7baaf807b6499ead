#pragma once

#include <QObject>
#include <functional>
#include <memory>

class CalibrationInUse;
class CalibrationWindow;
class QWidget;

// The Calibration window in the program: made when first asked for, over the calibration in
// use, which it shows and forwards the operator's clicks to.
class CalibrationLink : public QObject {
    Q_OBJECT
public:
    explicit CalibrationLink(CalibrationInUse &calibration, QObject *parent = nullptr);
    ~CalibrationLink() override;

    CalibrationInUse &calibration() { return calibration_; }
    // Shows the calibration window (made the first time), in front.
    void showWindow();
    // Puts the window in its place just before its first show (sized to its content).
    void setPlacer(std::function<void(QWidget *)> placer) { placer_ = std::move(placer); }
    CalibrationWindow *window() const { return window_.get(); }
    void closeWindow();

signals:
    // The window was made (the first showWindow()): others may add their controls to it.
    void windowCreated(CalibrationWindow *window);

private:
    CalibrationInUse &calibration_;
    std::unique_ptr<CalibrationWindow> window_;
    std::function<void(QWidget *)> placer_;
};
