#pragma once

#include "calibration_in_use.h"

#include <QString>
#include <functional>
#include <memory>

class CalibrationWindow;
class CompassHost;
class QWidget;

// The calibration in the program: the calibration in use, and the Calibration window that
// shows it and forwards the operator's clicks to it.
class CalibrationControl : public CalibrationInUse {
    Q_OBJECT
public:
    // host: whose compass history a change of the correction starts afresh.
    CalibrationControl(const ReadingStore &store, CompassOffsets &offsets, CompassHost &host,
                       std::function<QString()> device);
    ~CalibrationControl() override;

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
    std::unique_ptr<CalibrationWindow> window_;
    std::function<void(QWidget *)> placer_;
};
