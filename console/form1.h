#pragma once

#include "calibration_control.h"
#include "command_exchange.h"
#include "command_history.h"
#include "compass_host.h"
#include "compass_offsets.h"
#include "compass_scan.h"
#include "console_log.h"
#include "drive_commands.h"
#include "exchange_log.h"
#include "link_session.h"
#include "observer_fanout.h"
#include "operator_commands.h"
#include "port_map.h"
#include "qt_serial_port.h"
#include "reading_store.h"
#include "run_control.h"
#include "scan_recorder.h"
#include "status_model.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

class FormCompass;
class RecordSwitch;
class ConsoleLogWindow;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class StatusLine;
class SteeringLink;

// The main window "Kestro Compass Demo V1.2": the run, the link, the drive pad, the speed
// panel and the command console. It owns all of the program's state and the compass window.
// Every control carries its name as objectName().
class Form1 : public QWidget, public LinkControls, public CompassHost, public ScanInputs {
    Q_OBJECT
public:
    // ports: how port numbers map to devices (from the command line).
    explicit Form1(const PortMap &ports, QWidget *parent = nullptr);
    ~Form1() override;

    void OpenLink();
    void CloseLink();
    void ScanCompass();
    void InitDots() override;
    float ScaleVal2Disp() override;
    void DrawCompass();

    // Ends the program as safely as closing the idle window: stops the run, closes the link
    // and both windows. Unlike the operator's close it is not refused during a run; it still
    // waits for an exchange on the stack to end first.
    void requestShutdown();

    bool running() const { return run_.running; }
    bool stopped() const { return run_.stopped; }
    bool killreqd() const { return run_.killreqd; }
    RunControl::State runState() const { return run_.state(); }

    CommandExchange &exchange() { return exchange_; }
    LinkSession &linkSession() { return session_; }
    ReadingStore &store() { return store_; }
    FormCompass *compass() const { return compass_.get(); }
    CalibrationControl &calibration() { return *calibration_; }
    // The line below the controls: the link's state, the run's scan rate, the last failure;
    // addPermanentControl() puts small controls at its right-hand end.
    StatusLine *statusLine() const { return statusLine_; }
    const StatusModel &statusModel() const { return status_; }
    // The console's and the drive pad's exchanges, and the window that lists them (created
    // when first opened).
    ConsoleLog &consoleLog() { return consoleLog_; }
    ConsoleLogWindow *consoleLogWindow() const { return logWindow_.get(); }
    void showConsoleLog();
    // The client area the controls are laid out in, above the status line.
    QRect controlArea() const;

    // The steering: its control, window and buttons.
    SteeringLink &steering() { return *steering_; }

    // Records every scan from now on into the recorder's open file, replacing any recorder
    // before; nullptr ends the recording.
    void setRecorder(std::unique_ptr<ScanRecorder> recorder);
    ScanRecorder *recorder() const { return recorder_.get(); }
    // What the record switch does: records into path from now on, or says why not; ends it.
    bool startRecording(const QString &path, RecordFile::Mode mode, QString *error);
    void stopRecording();
    RecordSwitch *recordSwitch() const { return recordSwitch_; }
    // Logs every exchange and link event from now on into the log's open file.
    void setExchangeLog(std::unique_ptr<ExchangeLog> log);
    // Also told of every scan, or every exchange, from now on (besides the recording and
    // the log), until removed or the window goes.
    void addScanObserver(ScanObserver *observer);
    void addExchangeObserver(ExchangeObserver *observer);
    void removeScanObserver(ScanObserver *observer);
    void removeExchangeObserver(ExchangeObserver *observer);
    // Drives the robot as the drive pad does, for source (stop: as its "Stop", ahead of the
    // queue); false, sending nothing, while the drive pad is disabled. Neither the command's
    // outcome nor its end is waited for by the caller's logic.
    bool driveFrom(const QString &source, const QString &body, bool stop);

    // Speeds of the drive pad.
    double moveSpeed = 10;
    float turnSpeed = 4;

    // Controls under their own names.
    QGroupBox *Frame2 = nullptr;
    QLabel *Label5 = nullptr;
    QLineEdit *Module1Port = nullptr;
    QCheckBox *com1status = nullptr;
    QPushButton *CommandSettings = nullptr;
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

    QTimer TimerScan;
    QtSerialPort MSComm1;

    // LinkControls
    void setConnectedBox(bool checked, const QString &toolTip) override;
    void setDrivePadEnabled(bool enabled) override;
    void setIdleControls() override;

    // ScanInputs
    bool showRaw() const override;
    std::optional<VectorCorrection> vectorCorrection() const override;

signals:
    // The operator used the drive pad or its keys.
    void driveTaken();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildControls();
    void connectHandlers();
    void setToolTips();

    void onStartClicked();
    void onQuitClicked();
    void onScanTick();
    void runScanTick();
    // The compass window may repaint now (see FramePacer).
    bool frameMayShow() const;
    void onRateChanged(const QString &text);
    void onPortTextChanged(const QString &text);
    void onDriveClicked(DriveCommands::Button button);
    void onSettingsClicked();
    void onSpeedOk();
    void onSpeedCancel();
    void onCmdGoClicked();
    // The console's command has ended: its reply and outcome go to "resp" and "ok".
    void onCmdGoEnded(ConsoleLog::Result result, const QString &command);
    void onWaitsEnded();
    // Closes a stopping run's link now when no scan tick will soon: the scan timer is
    // stopped, the lost device is being waited for, or an exchange is under way.
    void closeLinkWithoutTick();
    void onLinkLost();
    void onStatusSample();
    void onRecordingFailed(const QString &message);
    // Closes the link now, even with waits on the stack, unless it is closing or closed.
    void closeLinkNow();
    void hideSpeedPanel();
    void setScanObserver(ScanObserver *primary);
    void setExchangeObserver(ExchangeObserver *primary);
    void unload();
    // The steering (form1_steering.cpp).
    void setUpSteering();
    void steeringReading();
    bool steeringTakesDrive(DriveCommands::Button button);
    void endSteering(const QString &reason, bool sendStop);

    PortMap ports_;
    // Before the exchange, which tells it of the exchanges it ends as it goes.
    std::unique_ptr<ExchangeLog> log_;
    ScanFanOut scanObservers_;
    ExchangeFanOut exchangeObservers_;
    CommandExchange exchange_;
    LinkSession session_;
    ReadingStore store_;
    CompassOffsets offsets_;
    std::unique_ptr<ScanRecorder> recorder_;
    RecordSwitch *recordSwitch_ = nullptr;
    CompassScan scan_;
    std::unique_ptr<FormCompass> compass_;
    std::unique_ptr<CalibrationControl> calibration_;
    RunControl run_;
    StatusModel status_;
    CommandHistory history_;
    ConsoleLog consoleLog_;
    OperatorCommands operatorCommands_{exchange_, session_, consoleLog_};
    std::unique_ptr<ConsoleLogWindow> logWindow_;
    StatusLine *statusLine_ = nullptr;
    QTimer statusSample_;
    QElapsedTimer statusClock_;
    std::chrono::steady_clock::time_point runStart_ = std::chrono::steady_clock::now();
    bool shutdownRequested_ = false;
    bool closeDeferred_ = false;
    bool closeAfterStart_ = false;
    bool unloading_ = false;
    bool scanning_ = false;       // ScanCompass is on the stack
    bool nextScanPosted_ = false; // the next scan starts as soon as the event loop runs
    // Last: it drives through the members above, and goes before them.
    std::unique_ptr<SteeringLink> steering_;
};
