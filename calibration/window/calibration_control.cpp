/*
 * Makes the Calibration window on the first request and reuses it after. windowCreated goes out
 * before the sizing, so controls added by its listeners count in the size placer_ works with.
 */
#include "calibration_control.h"

#include "calibration_window.h"
#include "compass_host.h"

CalibrationControl::CalibrationControl(const ReadingStore &store, CompassOffsets &offsets,
                                       CompassHost &host, std::function<QString()> device)
    : CalibrationInUse(
          store, offsets, [&host] { host.InitDots(); }, std::move(device)) {}

// Defined here, where CalibrationWindow is complete, as unique_ptr needs for deleting it.
CalibrationControl::~CalibrationControl() = default;

void CalibrationControl::showWindow() {
    if (!window_) {
        window_ = std::make_unique<CalibrationWindow>(*this);
        emit windowCreated(window_.get());
        if (placer_) {
            window_->sizeToContent();
            placer_(window_.get());
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CalibrationControl::closeWindow() {
    if (window_)
        window_->close();
}
