/*
 * Ties the session's steering control to the two windows that show it. It makes the Steering
 * window on first use, places and reopens it, and puts the calibrate-by-turning row and the motor
 * test panel into the Calibration window once that is made. Presses go to the control; its changed
 * signal comes back as the button's caption, the supervisor's ended signal as the outcome text. An
 * event filter on both windows ends a running mode when the window it belongs to closes. The
 * Calibration window's widgets are held by QPointer, so they read null before it exists and after
 * it is gone.
 */
#include "steering_link.h"

#include "calibration_link.h"
#include "calibration_window.h"
#include "heading_hold.h"
#include "motor_test.h"
#include "motor_test_panel.h"
#include "robot_learner.h"
#include "square_drive.h"
#include "steering_window.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"
#include "ui_units.h"
#include "window_placement.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
// Shared by the button's first text, its accessible name and showCalibrationProgress(), which puts
// it back when no calibration is turning.
const QString kCalibrateCaption = QStringLiteral("Calibrate by turning");
} // namespace

SteeringLink::SteeringLink(steering::SteeringControl &control, CalibrationLink &calibration,
                           QObject *parent)
    : QObject(parent), control_(control) {
    connect(&calibration, &CalibrationLink::windowCreated, this,
            &SteeringLink::addToCalibrationWindow);
    connect(&control_, &steering::SteeringControl::changed, this,
            &SteeringLink::showCalibrationProgress);
    // The signal is not tied to one kind of mode, so the last mode's type is checked: the outcome
    // of a square or a held heading must not land in the calibration label. The label is null
    // until the Calibration window is made.
    connect(&control_.supervisor(), &steering::SteeringSupervisor::ended, this,
            [this](const QString &outcome) {
                if (calibrateOutcome_ && dynamic_cast<const steering::TurnCalibration *>(
                                             control_.supervisor().lastMode()))
                    calibrateOutcome_->setText(outcome);
            });
}

// Defaulted here and not in the header, where SteeringWindow is only declared: unique_ptr needs
// the full type to delete it.
SteeringLink::~SteeringLink() = default;

QPushButton *SteeringLink::calibrateButton() const {
    return calibrateButton_;
}

QLabel *SteeringLink::calibrateOutcome() const {
    return calibrateOutcome_;
}

MotorTestPanel *SteeringLink::motorTest() const {
    return motorTest_;
}

QLineEdit *SteeringLink::calibrateSpeed() const {
    return calibrateSpeed_;
}

QPushButton *SteeringLink::makeButton(QWidget *parent) {
    auto *button = ui::windowButton(
        tr("Steering…"), QStringLiteral("ButtonSteering"),
        tr("Open the Steering window: turn to a heading, hold it while driving, drive a square "
           "(Ctrl+H)"),
        parent);
    connect(button, &QPushButton::clicked, this, &SteeringLink::showWindow);
    return button;
}

// The window is made and placed once; later calls only show and raise the same one, so it stays
// where the operator moved it. adjustSize() comes before the placing, which needs the size.
void SteeringLink::showWindow() {
    if (!window_) {
        window_ = std::make_unique<SteeringWindow>(control_);
        window_->installEventFilter(this);
        emit windowCreated(window_.get());
        window_->adjustSize();
        if (placer_) {
            placer_(window_.get());
        } else if (anchor_ && anchor_->screen()) {
            // Where it covers nothing of the main window if it can, least of it if not: the
            // drive pad's "Stop" must stay in reach. Its own frame is not known before the
            // first show; the main window's, from the same window manager, stands for it.
            const QSize frame = anchor_->frameGeometry().size() - anchor_->geometry().size();
            // With a frame geometry of 808 × 640 around contents of 800 × 600 the frame is 8 × 40,
            // so a window of 500 × 700 is placed as 508 × 740.
            window_->move(placeBeside(anchor_->frameGeometry(), window_->size() + frame,
                                      anchor_->screen()->availableGeometry()));
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SteeringLink::closeWindow() {
    if (window_)
        window_->close();
}

// Only watches: the close event goes on to the base class, so the window still closes. A null mode
// makes each cast null, and then nothing is ended.
bool SteeringLink::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    const steering::AutomaticMode *mode = control_.supervisor().mode();
    const bool steeringMode = dynamic_cast<const steering::TurnToHeading *>(mode) ||
                              dynamic_cast<const steering::SquareDrive *>(mode) ||
                              dynamic_cast<const steering::HeadingHold *>(mode) ||
                              dynamic_cast<const steering::RobotLearner *>(mode);
    const bool calibrationMode = dynamic_cast<const steering::TurnCalibration *>(mode) ||
                                 dynamic_cast<const steering::MotorTest *>(mode);
    // Window and mode must match: closing the Calibration window leaves a square running, and
    // closing the Steering window leaves a motor test running.
    if (watched == window_.get() && steeringMode)
        control_.end(tr("the Steering window was closed"));
    else if (watched == calibrationWindow_ && calibrationMode)
        control_.end(tr("the Calibration window was closed"));
    return QObject::eventFilter(watched, event);
}

void SteeringLink::addToCalibrationWindow(CalibrationWindow *window) {
    calibrationWindow_ = window;
    window->installEventFilter(this);
    auto *row = new QWidget;
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    calibrateButton_ = new QPushButton(kCalibrateCaption, row);
    calibrateButton_->setObjectName(QStringLiteral("ButtonCalibrateByTurning"));
    calibrateButton_->setAccessibleName(kCalibrateCaption);
    // Space stops the robot; on a focused button it would then press it and start again.
    calibrateButton_->setFocusPolicy(Qt::NoFocus);
    calibrateButton_->setToolTip(
        tr("Turn the robot on the spot until the fit is good, then stop; press again to stop "
           "at once (Ctrl+T). It stops by itself without 20° of change in 5 s, after 60 s, and "
           "before one and a half turns"));
    calibrateOutcome_ = new QLabel(row);
    calibrateOutcome_->setObjectName(QStringLiteral("LabelCalibrateByTurning"));
    calibrateOutcome_->setAccessibleName(tr("Calibration by turning"));
    calibrateOutcome_->setWordWrap(true);
    auto *speedCaption = new QLabel(tr("Turn speed"), row);
    calibrateSpeed_ = new QLineEdit(row);
    calibrateSpeed_->setObjectName(QStringLiteral("TextCalibrateSpeed"));
    calibrateSpeed_->setAccessibleName(speedCaption->text());
    calibrateSpeed_->setPlaceholderText(tr("auto"));
    calibrateSpeed_->setToolTip(
        tr("The wheel speed the robot turns at while calibrating by turning: a whole number "
           "within the speed panel's turn range. Empty: the program picks it from the scan "
           "rate, several scans for each 10° of bearing"));
    speedCaption->setToolTip(calibrateSpeed_->toolTip());
    speedCaption->setBuddy(calibrateSpeed_);
    calibrateSpeed_->setMaximumWidth(
        calibrateSpeed_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) +
        calibrateSpeed_->sizeHint().height());
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(calibrateButton_);
    buttons->addSpacing(calibrateButton_->fontMetrics().averageCharWidth() * 2);
    buttons->addWidget(speedCaption);
    buttons->addWidget(calibrateSpeed_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addWidget(calibrateOutcome_);
    connect(calibrateButton_, &QPushButton::clicked, this, &SteeringLink::toggleCalibration);
    // The shortcut clicks the button, so both ways run toggleCalibration() and a disabled button
    // stops both.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), window), &QShortcut::activated,
            calibrateButton_, &QPushButton::click);
    window->addControl(row);
    motorTest_ = new MotorTestPanel(control_);
    window->addControl(motorTest_);
}

// Asks the supervisor what is running and keeps no flag of its own, so a press is read rightly
// even after a calibration that ended by itself.
void SteeringLink::toggleCalibration() {
    if (dynamic_cast<steering::TurnCalibration *>(control_.supervisor().mode())) {
        control_.end(tr("\"Calibrate by turning\" pressed again"));
        return;
    }
    QString why;
    const std::optional<int> speed = steering::TurnCalibration::parseSpeed(
        calibrateSpeed_ ? calibrateSpeed_->text() : QString(), control_.limits().maxTurn, &why);
    // Without a speed, && skips calibrateByTurning(): *speed is never read empty, and the reason
    // parseSpeed() was given why for is not overwritten.
    const bool started = speed && control_.calibrateByTurning(*speed, &why);
    if (!started && calibrateOutcome_)
        calibrateOutcome_->setText(why);
}

void SteeringLink::showCalibrationProgress() {
    // The control can change before the Calibration window exists. The outcome label is made
    // together with the button in one row, so this check covers both.
    if (!calibrateButton_)
        return;
    const steering::SteeringSupervisor &s = control_.supervisor();
    if (const auto *turning = dynamic_cast<const steering::TurnCalibration *>(s.mode())) {
        calibrateButton_->setText(tr("Calibrating: %1 (stop)").arg(turning->progressText()));
        // Wipes the last run's outcome while a new one is turning.
        calibrateOutcome_->clear();
        return;
    }
    calibrateButton_->setText(kCalibrateCaption);
}
