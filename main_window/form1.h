#pragma once

#include "calibration_link.h"
#include "compass_host.h"
#include "qt_serial_port.h"
#include "robot_session.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class FormCompass;
class PlotLink;
class RecordSwitch;
class ConsoleLogWindow;
class DriveKeys;
class GamepadSwitch;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class StatusLine;
class SteeringLink;
class WindowArranger;
class PortsDialog;
class QToolButton;

// The main window "Kestro Compass Demo V1.2": the run's buttons, the drive pad, the speed
// panel and the command console over the robot session (RobotSession), which holds the
// program's state, and the compass window. The window shows the session and forwards the
// operator's clicks to it. Every control carries its name as objectName().
class Form1 : public QWidget, public CompassHost, public ScanInputs {
    Q_OBJECT
public:
    // ports: how port numbers map to devices (from the command line).
    explicit Form1(const PortMap &ports, QWidget *parent = nullptr);
    ~Form1() override;

    void OpenLink();
    void CloseLink();
    void ScanCompass() { run_.ScanCompass(); }
    void InitDots() override { run_.InitDots(); }
    float ScaleVal2Disp() override { return store().ScaleVal2Disp(); }
    void DrawCompass();

    // Ends the program as safely as closing the idle window: stops the run, closes the link
    // and both windows. Unlike the operator's close it is not refused during a run; it still
    // waits for an exchange on the stack to end first.
    void requestShutdown() { run_.requestShutdown(); }

    RobotSession &session() { return session_; }
    RunController &run() { return run_; }
    bool running() const { return run_.flags().running; }
    bool stopped() const { return run_.flags().stopped; }
    bool killreqd() const { return run_.flags().killreqd; }
    RunControl::State runState() const { return run_.state(); }

    CommandExchange &exchange() { return run_.exchange(); }
    LinkSession &linkSession() { return run_.linkSession(); }
    ReadingStore &store() { return run_.store(); }
    FormCompass *compass() const { return compass_.get(); }
    // The session's calibration in use, and the Calibration window over it.
    CalibrationInUse &calibration() { return session_.calibration(); }
    CalibrationLink &calibrationWindow() { return *calibrationWindow_; }
    // The line below the controls: the link's state, the run's scan rate, the last failure;
    // addPermanentControl() puts small controls at its right-hand end.
    StatusLine *statusLine() const { return statusLine_; }
    const StatusModel &statusModel() const { return run_.status(); }
    // The console's and the drive pad's exchanges, and the window that lists them (created
    // when first opened).
    ConsoleLog &consoleLog() { return session_.consoleLog(); }
    ConsoleLogWindow *consoleLogWindow() const { return logWindow_.get(); }
    void showConsoleLog();
    // The client area the controls are laid out in, above the status line.
    QRect controlArea() const;

    // Where the windows go: at "Start", when an added window first opens, and on "Arrange
    // windows" (Ctrl+Shift+A, and in the status line's menu). Other windows join with
    // windows().addWindow() and windows().placeNew() before their first show.
    WindowArranger &windows() { return *arranger_; }
    // The status line's menu: "Arrange windows" and the other desk actions.
    QToolButton *deskMenu() const { return deskMenu_; }
    // "Ports…" (Ctrl+Shift+P): lists the adapters under folder (tests give a fake one).
    void showPorts();
    PortsDialog *portsDialog() const;
    void setPortsFolder(const QString &folder) { portsFolder_ = folder; }

    // The steering: its control, window and buttons.
    SteeringLink &steering() { return *steering_; }
    // The Plot window and the player of recordings.
    PlotLink &plot() { return *plot_; }

    // The recording, the log and the observers of the run (see RunController).
    void setRecorder(std::unique_ptr<ScanRecorder> recorder) {
        run_.setRecorder(std::move(recorder));
    }
    ScanRecorder *recorder() const { return run_.recorder(); }
    RecordSwitch *recordSwitch() const { return recordSwitch_; }
    void setExchangeLog(std::unique_ptr<ExchangeLog> log) { run_.setExchangeLog(std::move(log)); }
    void addScanObserver(ScanObserver *observer) { run_.addScanObserver(observer); }
    void addExchangeObserver(ExchangeObserver *observer) { run_.addExchangeObserver(observer); }
    void removeScanObserver(ScanObserver *observer) { run_.removeScanObserver(observer); }
    void removeExchangeObserver(ExchangeObserver *observer) {
        run_.removeExchangeObserver(observer);
    }
    // The drive pad's keys, "Latch drive keys" and the gamepad (form1_keys.cpp).
    DriveKeys *driveKeys() const { return keys_; }
    QCheckBox *CheckLatchKeys = nullptr;
    GamepadSwitch *gamepad() const { return gamepad_; }

    // Controls under their own names.
    QGroupBox *Frame2 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Module1Port = nullptr;
    QCheckBox *com1status = nullptr;
    QPushButton *CommandSettings = nullptr;
    // "Ports…": the adapters plugged in, to pick the port from.
    QPushButton *CommandPorts = nullptr;
    QPushButton *StartButton = nullptr;
    QPushButton *QuitButton = nullptr;
    QPushButton *ButtonGo = nullptr;
    QPushButton *ButtonLeft = nullptr;
    QPushButton *ButtonStop = nullptr;
    QPushButton *ButtonRight = nullptr;
    QPushButton *ButtonBack = nullptr;
    QGroupBox *FrameSpeedSettings = nullptr;
    QLabel *Label19 = nullptr;
    QScrollBar *HScrollVmaxEnter = nullptr;
    QLineEdit *TextVmaxEnter = nullptr;
    QLabel *Label20 = nullptr;
    QScrollBar *HScrollTmaxEnter = nullptr;
    QLineEdit *TextTmaxEnter = nullptr;
    QPushButton *CommandSpeedOk = nullptr;
    QPushButton *CommandSpeedCancel = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *TextRate = nullptr;
    QLabel *Label8 = nullptr;
    QLineEdit *TextCmdDebug = nullptr;
    QPushButton *CommandCmdGo = nullptr;
    QLabel *Label9 = nullptr;
    QLineEdit *TextRespDebug = nullptr;
    QCheckBox *CheckCmdOk = nullptr;
    // Opens the console log; beside "go", where no other control is.
    QPushButton *CommandCmdLog = nullptr;

    // The serial port the run talks through, and the run's scan timer.
    QtSerialPort MSComm1;

private:
    RobotSession session_;
    RunController &run_;

public:
    QTimer &TimerScan;

    // ScanInputs
    bool showRaw() const override;

signals:
    // The window is closing and the program ends: every window is still where it was.
    void windowsClosing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void setToolTips();
    void connectRun();

    void onStartClicked();
    void onQuitClicked();
    void onRunBeginning();
    void showRunState(RunControl::State state);
    void showLinkState(LinkSession::State state, const QString &reason);
    void onDrivingAllowed(bool allowed);
    void onPortTextChanged(const QString &text);
    void onDriveClicked(DriveCommands::Button button);
    void setDrivePadEnabled(bool enabled);
    void closeWindows();
    // The status line's menu and the keys of its actions (form1_desk.cpp).
    void setUpDesk();
    // The speed panel (form1_speeds.cpp).
    void onSettingsClicked();
    void onSpeedOk();
    void hideSpeedPanel();
    // The console (form1_console.cpp).
    void onCmdGoClicked();
    // The console's command has ended: its reply and outcome go to "resp" and "ok".
    void onCmdGoEnded(ConsoleLog::Result result, const QString &command);
    // The keys and the gamepad (form1_keys.cpp).
    void setUpKeys();
    void setUpDriveSwitches(); // "Latch drive keys" and "Gamepad"
    // The steering (form1_steering.cpp).
    void setUpSteering();
    // The Plot window and the player (form1_plot.cpp).
    void setUpPlot();

    RecordSwitch *recordSwitch_ = nullptr;
    std::unique_ptr<FormCompass> compass_;
    std::unique_ptr<CalibrationLink> calibrationWindow_;
    std::unique_ptr<ConsoleLogWindow> logWindow_;
    StatusLine *statusLine_ = nullptr;
    DriveKeys *keys_ = nullptr;
    GamepadSwitch *gamepad_ = nullptr;
    QToolButton *deskMenu_ = nullptr;
    QPointer<PortsDialog> portsDialog_;
    QString portsFolder_;
    std::unique_ptr<WindowArranger> arranger_;
    std::unique_ptr<SteeringLink> steering_;
    // After the steering, whose control it reads: it goes first.
    std::unique_ptr<PlotLink> plot_;
};
