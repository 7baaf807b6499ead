#pragma once

#include "calibration_in_use.h"
#include "calibration_report.h"
#include "command_history.h"
#include "console_log.h"
#include "drive_commands.h"
#include "drive_source.h"
#include "operator_commands.h"
#include "run_controller.h"
#include "steering_control.h"

#include <QObject>
#include <functional>
#include <optional>

class SerialPort;

// One robot and everything the program knows of it, without widgets: the run (link, scans,
// store, offsets, recording), the port and device in use, the drive pad's speeds and their
// limits, whether driving is allowed now and who drives, the operator's commands and their
// log, the calibration in use and the steering. Every way of driving goes through drive();
// the windows show the session and forward the operator's clicks to it.
class RobotSession : public QObject {
    Q_OBJECT
public:
    struct Speeds {
        double move = 10; // "Go" and "Back"
        float turn = 4;   // "Left" and "Right"
    };
    // The speed panel's bars reach these.
    static constexpr int kMaxMoveSpeed = 25;
    static constexpr int kMaxTurnSpeed = 10;

    // inputs: what the scan reads from the compass window when it needs it ("Show Raw
    // values"); the soft-iron correction comes from the calibration in use.
    RobotSession(SerialPort &port, const PortMap &ports, ScanInputs &inputs,
                 QObject *parent = nullptr);
    ~RobotSession() override;

    RunController &run() { return run_; }
    const RunController &run() const { return run_; }
    CommandExchange &exchange() { return run_.exchange(); }
    LinkSession &link() { return run_.linkSession(); }
    ReadingStore &store() { return run_.store(); }
    StatusModel &status() { return run_.status(); }
    ConsoleLog &consoleLog() { return consoleLog_; }
    CommandHistory &history() { return history_; }
    steering::SteeringControl &steering() { return steering_; }
    // Offsets, soft iron, undo, the samples to fit and what was learned of the robot: what the
    // compass window, the Calibration window, the steering and the broker follow.
    CalibrationInUse &calibration() { return calibration_; }
    const CalibrationInUse &calibration() const { return calibration_; }

    // The "Port" box's text, the port number it holds and the device that number opens
    // (empty when it holds none).
    void setPortText(const QString &text) { portText_ = text; }
    const QString &portText() const { return portText_; }
    std::optional<int> portNumber() const;
    QString device() const;
    // "Start" with the port as it is now.
    void start() { run_.start(portText_); }
    // "Stop": any automatic mode ends, the robot is stopped and the link closed.
    void stop();
    // Before a close request reaches the run: the closing sequence stops the robot first.
    RunController::CloseAnswer requestClose();

    Speeds speeds() const { return speeds_; }
    // The speed panel's "OK".
    void setSpeeds(double move, float turn);
    // The speeds as the automatic modes may use them, whole, with the panel's limits.
    steering::DriveLimits driveLimits() const;

    // The link is open: the drive pad, the keys and the remote side may drive.
    bool drivingAllowed() const;
    // Who set the robot moving last; None once it was told to stop or the link closed.
    DriveSource driver() const { return driver_; }

    // A drive pad button (a click or its key), labelled with its caption in the log: any
    // automatic mode ends first, or takes the drive over ("Go" or "Back" holding a heading).
    void drivePad(DriveCommands::Button button, const QString &caption);
    // Drives the robot from source, labelled in the console log: body is "=L,R" or, with
    // stop, "s", which goes ahead of anything queued. A drive is refused (false, nothing
    // sent) while driving is not allowed or the gate refuses it; a stop is always sent, and
    // true while the link is open. why, if given, says why when it was refused.
    bool drive(DriveSource source, const QString &label, const QString &body, bool stop,
               QString *why = nullptr);
    // Stops the robot as the drive pad's "Stop" does, for a reason from outside (a stop over
    // the broker): every automatic mode ends; the operator may drive again at once.
    void stopFrom(const QString &label, const QString &reason);
    // Every command to the robot of the operator's, the steering's and the remote side's
    // passes this gate first (see OperatorCommands::Gate); none: all pass.
    void setDriveGate(OperatorCommands::Gate gate) { operatorCommands_.setGate(std::move(gate)); }
    // Why the gate refused the last command it refused.
    QString lastRefusal() const { return operatorCommands_.refusal(); }
    // Drives as the drive pad's buttons do, for another of the operator's own controls (the
    // gamepad): it takes the robot from the remote side and ends an automatic mode. False,
    // sending nothing, while driving is not allowed.
    bool driveByHand(DriveSource source, const QString &label, const QString &body, bool stop);
    // The console's "go": any command, queued in order; done is told how it ended.
    void sendConsole(const QString &command, OperatorCommands::Done done);

signals:
    void driverChanged(DriveSource source);
    void drivingAllowedChanged(bool allowed);
    // The operator drove here (drive pad, keys or an automatic mode): the remote side is
    // locked out.
    void localDriveTaken();

private:
    // The window's inputs, with the correction of the calibration in use.
    class ScanInputsWithCalibration : public ScanInputs {
    public:
        ScanInputsWithCalibration(const ScanInputs &window, const RobotSession &session)
            : window_(window), session_(session) {}
        bool showRaw() const override { return window_.showRaw(); }
        std::optional<VectorCorrection> vectorCorrection() const override {
            return session_.calibration_.vectorCorrection();
        }

    private:
        const ScanInputs &window_;
        const RobotSession &session_;
    };

    steering::SteeringHooks steeringHooks();
    void connectCalibration();
    void setDriver(DriveSource source);
    void onLinkState(LinkSession::State state);
    void onReading();

    ScanInputsWithCalibration inputs_;
    RunController run_;
    ConsoleLog consoleLog_;
    OperatorCommands operatorCommands_;
    CommandHistory history_;
    QString portText_;
    Speeds speeds_;
    DriveSource driver_ = DriveSource::None;
    bool drivingAllowed_ = false;
    CalibrationInUse calibration_;
    bool syncingLearned_ = false; // what was learned, passing between steering and calibration
    // Last: it drives through the members above.
    steering::SteeringControl steering_;
};
