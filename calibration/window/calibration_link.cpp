/*
 * Makes the window over a calibration it only refers to, which must outlive it, and brings that
 * same window back on later requests.
 */
#include "calibration_link.h"

#include "calibration_in_use.h"
#include "calibration_window.h"

CalibrationLink::CalibrationLink(CalibrationInUse &calibration, QObject *parent)
    : QObject(parent), calibration_(calibration) {}

CalibrationLink::~CalibrationLink() = default;

void CalibrationLink::showWindow() {
    if (!window_) {
        window_ = std::make_unique<CalibrationWindow>(calibration_);
        // Before the sizing, so that controls a listener adds count in it.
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

void CalibrationLink::closeWindow() {
    if (window_)
        window_->close();
}
