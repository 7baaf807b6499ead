// The steering's wiring into the main window: its window and panels over the session's
// steering, the "Steering…" button and Ctrl+H.
#include "form1.h"

#include "calibration_report.h"
#include "status_line.h"
#include "steering_link.h"

#include <QPushButton>
#include <QShortcut>

void Form1::setUpSteering() {
    session_.setCalibrationJudge([this] { return calib::analyse(calibration_->points()); },
                                 [this] {
                                     const std::optional<calib::Point> offsets =
                                         calibration_->offsets();
                                     return calibration_->softIron().has_value() ||
                                            (offsets && (offsets->x != 0 || offsets->y != 0));
                                 });
    steering_ = std::make_unique<SteeringLink>(session_.steering(), *calibration_);
    steering_->setAnchor(this);
    statusLine_->addPermanentControl(steering_->makeButton(statusLine_));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this), &QShortcut::activated,
            steering_.get(), &SteeringLink::showWindow);
}
