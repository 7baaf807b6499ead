// The steering's wiring into the main window: the hooks it drives the robot through and
// reads the run by, the "Steering…" button and Ctrl+H.
#include "form1.h"

#include "calibration_report.h"
#include "status_line.h"
#include "steering_link.h"

#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <cmath>

void Form1::setUpSteering() {
    steering::SteeringHooks hooks;
    // The drive pad's path: a stop still goes ahead of anything queued.
    // An automatic mode that drives takes the robot back from the remote side, as the pad does.
    hooks.drive = [this](int left, int right) {
        emit driveTaken();
        if (!operatorCommands_.send(tr("steering"), DriveCommands::speedBody(left, right),
                                    CommandKind::Drive)) {
            // Refused (the robot is held): the mode ends rather than steer without driving;
            // after this call has returned, as the mode is inside it.
            const QString why = operatorCommands_.refusal();
            QTimer::singleShot(0, this, [this, why] {
                if (!why.isEmpty())
                    endSteering(why, false);
            });
        }
    };
    hooks.stop = [this] {
        operatorCommands_.send(tr("steering"),
                               DriveCommands::body(DriveCommands::Button::Stop, 0, 0),
                               CommandKind::Stop);
    };
    hooks.scanning = [this] { return run_.scanning(); };
    hooks.limits = [this] {
        steering::DriveLimits limits;
        limits.moveSpeed = static_cast<int>(std::floor(moveSpeed));
        limits.turnSpeed = static_cast<int>(std::floor(turnSpeed));
        limits.maxMove = HScrollVmaxEnter->maximum();
        limits.maxTurn = HScrollTmaxEnter->maximum();
        return limits;
    };
    hooks.scanSeconds = [this] { return TimerScan.interval() / 1000.0; };
    hooks.judge = [this] { return calib::analyse(calibration_->points()); };
    hooks.calibrated = [this] {
        const std::optional<calib::Point> offsets = calibration_->offsets();
        return calibration_->softIron().has_value() ||
               (offsets && (offsets->x != 0 || offsets->y != 0));
    };
    steering_ = std::make_unique<SteeringLink>(std::move(hooks), *calibration_);
    steering_->setAnchor(this);
    statusLine_->addPermanentControl(steering_->makeButton(statusLine_));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this), &QShortcut::activated,
            steering_.get(), &SteeringLink::showWindow);
}

void Form1::steeringReading() {
    // After the scan has returned: the steering's commands never wait inside the scan.
    const double bearing = store().vecAngle;
    const steering::Field field{store().adjX, store().adjY};
    QTimer::singleShot(0, steering_.get(), [this, bearing, field] {
        if (run_.flags().running)
            steering_->control().readingTaken(bearing, field);
    });
}

bool Form1::steeringTakesDrive(DriveCommands::Button button) {
    using Operator = steering::SteeringControl::Operator;
    using Button = DriveCommands::Button;
    const Operator what = button == Button::Go     ? Operator::Go
                          : button == Button::Back ? Operator::Back
                          : button == Button::Stop ? Operator::Stop
                                                   : Operator::Turn;
    return steering_->control().operatorDrove(what);
}

void Form1::endSteering(const QString &reason, bool sendStop) {
    if (steering_)
        steering_->control().end(reason, sendStop);
}
