#include "robot_session.h"

#include "robot_learner.h"

#include <QTimer>
#include <cmath>
#include <utility>

RobotSession::RobotSession(SerialPort &port, const PortMap &ports, ScanInputs &inputs,
                           QObject *parent)
    : QObject(parent), inputs_(inputs, *this), run_(port, ports, inputs_),
      operatorCommands_(run_.exchange(), run_.linkSession(), consoleLog_),
      calibration_(
          run_.store(), run_.offsets(), [this] { run_.InitDots(); }, [this] { return device(); }),
      steering_(steeringHooks()) {
    connect(&link(), &LinkSession::stateChanged, this,
            [this](LinkSession::State state) { onLinkState(state); });
    connect(&run_, &RunController::readingTaken, this, &RobotSession::onReading);
    connect(&run_, &RunController::lineLost, this,
            [this] { steering_.end(tr("the line was lost"), false); });
    // Why a mode stopped by itself, where the operator looks even with its window closed.
    connect(&steering_.supervisor(), &steering::SteeringSupervisor::faulted, &run_.status(),
            &StatusModel::steeringStopped);
    connectCalibration();
}

RobotSession::~RobotSession() = default;

void RobotSession::connectCalibration() {
    connect(&run_, &RunController::readingTaken, &calibration_, &CalibrationInUse::readingTaken);
    connect(&run_, &RunController::dotsCleared, &calibration_, &CalibrationInUse::historyCleared);
    connect(&run_, &RunController::runBeginning, &calibration_, &CalibrationInUse::runStarted);
    // What was learned of the robot is kept with the calibration: saved, loaded and published
    // with it.
    connect(&steering_, &steering::SteeringControl::learnedChanged, this, [this] {
        if (std::exchange(syncingLearned_, true))
            return;
        calibration_.setLearned(steering_.learned());
        syncingLearned_ = false;
    });
    connect(&calibration_, &CalibrationInUse::learnedChanged, this, [this] {
        if (std::exchange(syncingLearned_, true))
            return;
        steering_.setLearned(calibration_.learned());
        syncingLearned_ = false;
    });
    // Calibrating by turning fits the sensor's offsets, not the sensor's and the motors':
    // nothing joins the samples while the motors are being learned, and afterwards their
    // field is taken out.
    calibration_.setSampleGate([this] {
        return !dynamic_cast<const steering::RobotLearner *>(steering_.supervisor().mode());
    });
    calibration_.setMotorShift([this]() -> std::optional<calib::Point> {
        const std::optional<steering::Field> shift = steering_.motorShiftNow();
        if (!shift)
            return std::nullopt;
        return calib::Point{shift->x, shift->y};
    });
}

steering::SteeringHooks RobotSession::steeringHooks() {
    steering::SteeringHooks hooks;
    // An automatic mode that drives takes the robot back from the remote side, as the pad does.
    hooks.drive = [this](int left, int right) {
        emit localDriveTaken();
        QString why;
        if (!drive(DriveSource::Steering, tr("steering"), DriveCommands::speedBody(left, right),
                   false, &why) &&
            !why.isEmpty()) {
            // Refused (the robot is held): the mode ends rather than steer without driving;
            // after this call has returned, as the mode is inside it.
            QTimer::singleShot(0, this, [this, why] { steering_.end(why, false); });
        }
    };
    hooks.stop = [this] {
        drive(DriveSource::Steering, tr("steering"),
              DriveCommands::body(DriveCommands::Button::Stop, 0, 0), true);
    };
    hooks.scanning = [this] { return run_.scanning(); };
    hooks.limits = [this] { return driveLimits(); };
    hooks.scanSeconds = [this] { return run_.scanTimer().interval() / 1000.0; };
    hooks.judge = [this] { return calib::analyse(calibration_.points()); };
    hooks.calibrated = [this] {
        const std::optional<calib::Point> offsets = calibration_.offsets();
        return calibration_.softIron().has_value() ||
               (offsets && (offsets->x != 0 || offsets->y != 0));
    };
    return hooks;
}

std::optional<int> RobotSession::portNumber() const {
    return LinkSession::portNumber(portText_);
}

QString RobotSession::device() const {
    const std::optional<int> port = portNumber();
    return port ? run_.ports().deviceFor(*port) : QString();
}

void RobotSession::stop() {
    steering_.end(tr("the run was stopped"), true);
    run_.stop();
}

RunController::CloseAnswer RobotSession::requestClose() {
    steering_.end(tr("the window was closed"), false);
    return run_.requestClose();
}

void RobotSession::setSpeeds(double move, float turn) {
    speeds_ = {move, turn};
}

steering::DriveLimits RobotSession::driveLimits() const {
    steering::DriveLimits limits;
    limits.moveSpeed = static_cast<int>(std::floor(speeds_.move));
    limits.turnSpeed = static_cast<int>(std::floor(speeds_.turn));
    limits.maxMove = kMaxMoveSpeed;
    limits.maxTurn = kMaxTurnSpeed;
    return limits;
}

bool RobotSession::drivingAllowed() const {
    return drivingAllowed_;
}

void RobotSession::drivePad(DriveCommands::Button button, const QString &caption) {
    using Operator = steering::SteeringControl::Operator;
    using Button = DriveCommands::Button;
    emit localDriveTaken();
    const Operator what = button == Button::Go     ? Operator::Go
                          : button == Button::Back ? Operator::Back
                          : button == Button::Stop ? Operator::Stop
                                                   : Operator::Turn;
    if (steering_.operatorDrove(what))
        return; // the steering holds the heading with this button's speed
    drive(DriveSource::Pad, caption, DriveCommands::body(button, speeds_.move, speeds_.turn),
          button == Button::Stop);
}

bool RobotSession::drive(DriveSource source, const QString &label, const QString &body, bool stop,
                         QString *why) {
    const auto refused = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!stop && !drivingAllowed())
        return refused(tr("the link is not open"));
    if (!operatorCommands_.send(label, body, stop ? CommandKind::Stop : CommandKind::Drive))
        return refused(link().closing() ? tr("the robot is being stopped")
                                        : operatorCommands_.refusal());
    setDriver(stop ? DriveSource::None : source);
    return drivingAllowed() || refused(tr("the link is not open"));
}

void RobotSession::stopFrom(const QString &label, const QString &reason) {
    steering_.end(reason, false);
    if (drivingAllowed())
        drive(DriveSource::None, label, DriveCommands::body(DriveCommands::Button::Stop, 0, 0),
              true);
}

bool RobotSession::driveByHand(DriveSource source, const QString &label, const QString &body,
                               bool stop) {
    if (!drivingAllowed())
        return false;
    emit localDriveTaken();
    // As a turn or a stop on the pad: an automatic mode ends, no heading is held.
    steering_.operatorDrove(stop ? steering::SteeringControl::Operator::Stop
                                 : steering::SteeringControl::Operator::Turn);
    return drive(source, label, body, stop);
}

void RobotSession::sendConsole(const QString &command, OperatorCommands::Done done) {
    history_.add(command);
    operatorCommands_.send(tr("console"), command, CommandKind::Console, std::move(done));
}

void RobotSession::setDriver(DriveSource source) {
    if (driver_ == source)
        return;
    driver_ = source;
    emit driverChanged(source);
}

void RobotSession::onLinkState(LinkSession::State state) {
    using State = LinkSession::State;
    // Only how the link came out, not the steps on the way.
    if (state == State::Opening || state == State::Closing)
        return;
    const bool allowed = state == State::Open;
    if (!allowed)
        setDriver(DriveSource::None);
    if (allowed == drivingAllowed_)
        return;
    drivingAllowed_ = allowed;
    emit drivingAllowedChanged(allowed);
}

void RobotSession::onReading() {
    // After the scan has returned: the steering's commands never wait inside the scan.
    const double bearing = store().vecAngle;
    const steering::Field field{store().adjX, store().adjY};
    QTimer::singleShot(0, this, [this, bearing, field] {
        if (run_.flags().running)
            steering_.readingTaken(bearing, field);
    });
}
