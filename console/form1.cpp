#include "form1.h"

#include "calibration_window.h"
#include "console_log_window.h"
#include "drive_keys.h"
#include "form1_controls.h"
#include "form_compass.h"
#include "record_switch.h"
#include "status_line.h"
#include "steering_link.h"
#include "ui_units.h"
#include "window_placement.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr int kClientWidthTwips = 10560;
constexpr int kClientHeightTwips = 1965;
constexpr int kScanIntervalMs = 100;

} // namespace

Form1::Form1(const PortMap &ports, QWidget *parent)
    : QWidget(parent), ports_(ports), exchange_(MSComm1), session_(exchange_, ports_, *this),
      scan_(exchange_, store_, offsets_, *this) {
    setObjectName(QStringLiteral("Form1"));
    buildControls();

    // Below the described client area: the window grows by the line's height, and the
    // controls keep their places.
    statusLine_ = new StatusLine(status_, this);
    statusLine_->setGeometry(0, height(), width(), statusLine_->height());
    recordSwitch_ =
        new RecordSwitch([this](const QString &path, RecordFile::Mode mode,
                                QString *error) { return startRecording(path, mode, error); },
                         [this] { stopRecording(); }, statusLine_);
    statusLine_->addPermanentControl(recordSwitch_);
    resize(width(), height() + statusLine_->height());
    statusClock_.start();
    statusSample_.setInterval(StatusModel::kSampleMs);

    // Window load: the speeds and the store's constants start at their member initialisers;
    // the compass window is created hidden and colours its "adj" and "raw" labels itself.
    compass_ = std::make_unique<FormCompass>(store_, offsets_, *this);
    compass_->hide();
    calibration_ = std::make_unique<CalibrationControl>(store_, offsets_, *this, [this] {
        const std::optional<int> port = LinkSession::portNumber(Module1Port->text());
        return port ? ports_.deviceFor(*port) : QString();
    });
    connect(compass_.get(), &FormCompass::calibrationRequested, calibration_.get(),
            &CalibrationControl::showWindow);
    compass_->framePacer().setGate([this] { return frameMayShow(); });

    TimerScan.setObjectName(QStringLiteral("TimerScan"));
    TimerScan.setTimerType(Qt::PreciseTimer);
    TimerScan.setInterval(kScanIntervalMs);
    TimerScan.start();

    connectHandlers();
    setToolTips();
    onPortTextChanged(Module1Port->text());

    auto *keys = new DriveKeys({ButtonGo, ButtonBack, ButtonLeft, ButtonRight, ButtonStop},
                               {this, compass_.get()}, this);
    keys->letTypeSpaces(TextCmdDebug);
    connect(calibration_.get(), &CalibrationControl::windowCreated, keys, &DriveKeys::watchWindow);
    setUpSteering();
    // Space stops the robot there too, as in every window that can set it moving.
    connect(steering_.get(), &SteeringLink::windowCreated, keys, &DriveKeys::watchWindow);
}

// Declared here so that FormCompass is complete where the unique_ptr deletes it.
Form1::~Form1() = default;

void Form1::buildControls() {
    setWindowTitle(QStringLiteral("Kestro Compass Demo V1.2"));
    setFont(ui::sansFont());
    resize(ui::twips(kClientWidthTwips, this), ui::twips(kClientHeightTwips, this));

    const ui::Controls controls = buildForm1Controls(this);
    controls.bind("Frame2", Frame2);
    controls.bind("Label5", Label5);
    controls.bind("Module1Port", Module1Port);
    controls.bind("com1status", com1status);
    controls.bind("CommandSettings", CommandSettings);
    controls.bind("StartButton", StartButton);
    controls.bind("QuitButton", QuitButton);
    controls.bind("ButtonGo", ButtonGo);
    controls.bind("ButtonLeft", ButtonLeft);
    controls.bind("ButtonStop", ButtonStop);
    controls.bind("ButtonRight", ButtonRight);
    controls.bind("ButtonBack", ButtonBack);
    controls.bind("FrameSpeedSettings", FrameSpeedSettings);
    controls.bind("Label19", Label19);
    controls.bind("HScrollVmaxEnter", HScrollVmaxEnter);
    controls.bind("TextVmaxEnter", TextVmaxEnter);
    controls.bind("Label20", Label20);
    controls.bind("HScrollTmaxEnter", HScrollTmaxEnter);
    controls.bind("TextTmaxEnter", TextTmaxEnter);
    controls.bind("CommandSpeedOk", CommandSpeedOk);
    controls.bind("CommandSpeedCancel", CommandSpeedCancel);
    controls.bind("Label1", Label1);
    controls.bind("TextRate", TextRate);
    controls.bind("Label8", Label8);
    controls.bind("TextCmdDebug", TextCmdDebug);
    controls.bind("CommandCmdGo", CommandCmdGo);
    controls.bind("Label9", Label9);
    controls.bind("TextRespDebug", TextRespDebug);
    controls.bind("CheckCmdOk", CheckCmdOk);
    controls.bind("CommandCmdLog", CommandCmdLog);

    // Shown over the drive pad and the run buttons, the speed panel must hide them, not show
    // them through.
    FrameSpeedSettings->setAutoFillBackground(true);
    // Escape cancels, as "Cancel" does; only while the panel is shown and enabled.
    auto *cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), FrameSpeedSettings);
    cancelKey->setContext(Qt::WindowShortcut);
    connect(cancelKey, &QShortcut::activated, this, &Form1::onSpeedCancel);
    // One step for a click in the track as well as on an arrow.
    for (QScrollBar *bar : {HScrollVmaxEnter, HScrollTmaxEnter})
        bar->setPageStep(1);
    HScrollVmaxEnter->setRange(1, 25);
    HScrollTmaxEnter->setRange(1, 10);
    HScrollVmaxEnter->setValue(1);
    HScrollTmaxEnter->setValue(1);
    // A line edit cuts what is typed or pasted at 32767 characters by default, and "go" would
    // send the part as if it were the whole: a command is sent whole, however long.
    TextCmdDebug->setMaxLength(std::numeric_limits<int>::max());
    // It shows whether the reply came in time; the operator cannot tick it. It stays
    // enabled, so it reads as it always has.
    CheckCmdOk->setAttribute(Qt::WA_TransparentForMouseEvents);
    CheckCmdOk->setFocusPolicy(Qt::NoFocus);
}

void Form1::setToolTips() {
    using Button = DriveCommands::Button;
    const auto withKey = [](const QString &text, const QString &key) {
        return tr("%1 (key: %2)").arg(text, key);
    };
    const struct {
        QWidget *control;
        QString text;
    } tips[] = {
        {StartButton, withKey(tr("Open the port typed in \"Port\", greet the robot and start "
                                 "scanning its compass"),
                              tr("Enter in \"Port\""))},
        {QuitButton, tr("End the run: stop the robot, send its closing settings and close the "
                        "port")},
        {ButtonGo, withKey(tr("Drive forward at the move speed"), DriveKeys::keyNames(Button::Go))},
        {ButtonBack,
         withKey(tr("Drive backward at the move speed"), DriveKeys::keyNames(Button::Back))},
        {ButtonLeft,
         withKey(tr("Turn left on the spot at the turn speed"), DriveKeys::keyNames(Button::Left))},
        {ButtonRight, withKey(tr("Turn right on the spot at the turn speed"),
                              DriveKeys::keyNames(Button::Right))},
        {ButtonStop, withKey(tr("Stop the robot"), DriveKeys::keyNames(Button::Stop))},
        {CommandSettings, tr("Choose the move and turn speeds of the drive pad")},
        {HScrollVmaxEnter, tr("Move speed for \"Go\" and \"Back\", 1 to 25")},
        {HScrollTmaxEnter, tr("Turn speed for \"Left\" and \"Right\", 1 to 10")},
        {CommandSpeedOk, tr("Use the speeds chosen here")},
        {CommandSpeedCancel, tr("Close the panel and keep the speeds as they were")},
        {TextRate, tr("Milliseconds between scans, 1 to 10000; any other text stops the scans")},
        {TextCmdDebug, tr("A command body to send to the robot, without its brackets. Enter "
                          "sends it; Up and Down bring back the commands sent before")},
        {CommandCmdGo, withKey(tr("Send the command in \"cmd\" and show the reply in "
                                  "\"resp\""),
                               tr("Enter in \"cmd\""))},
        {TextRespDebug, tr("The reply to the last command sent with \"go\"")},
        {CheckCmdOk, tr("Ticked when that reply came in time")},
        {CommandCmdLog, withKey(tr("Open the log of the commands sent from here and the drive "
                                   "pad, with their replies (Escape closes it)"),
                                tr("Ctrl+L"))},
    };
    for (const auto &tip : tips)
        tip.control->setToolTip(tip.text);
}

void Form1::connectHandlers() {
    connect(StartButton, &QPushButton::clicked, this, &Form1::onStartClicked);
    connect(QuitButton, &QPushButton::clicked, this, &Form1::onQuitClicked);
    connect(&TimerScan, &QTimer::timeout, this, &Form1::onScanTick);
    connect(TextRate, &QLineEdit::textChanged, this, &Form1::onRateChanged);
    connect(Module1Port, &QLineEdit::textChanged, this, &Form1::onPortTextChanged);

    using Button = DriveCommands::Button;
    const auto drive = [this](QPushButton *widget, Button button) {
        connect(widget, &QPushButton::clicked, this, [this, button] { onDriveClicked(button); });
    };
    drive(ButtonGo, Button::Go);
    drive(ButtonBack, Button::Back);
    drive(ButtonLeft, Button::Left);
    drive(ButtonRight, Button::Right);
    drive(ButtonStop, Button::Stop);

    connect(CommandSettings, &QPushButton::clicked, this, &Form1::onSettingsClicked);
    connect(CommandSpeedOk, &QPushButton::clicked, this, &Form1::onSpeedOk);
    connect(CommandSpeedCancel, &QPushButton::clicked, this, &Form1::onSpeedCancel);
    connect(HScrollVmaxEnter, &QScrollBar::valueChanged, this,
            [this](int value) { ui::showText(TextVmaxEnter, QString::number(value)); });
    connect(HScrollTmaxEnter, &QScrollBar::valueChanged, this,
            [this](int value) { ui::showText(TextTmaxEnter, QString::number(value)); });
    connect(CommandCmdGo, &QPushButton::clicked, this, &Form1::onCmdGoClicked);
    // Enter presses the button a box belongs to; a disabled button refuses it as a click.
    connect(Module1Port, &QLineEdit::returnPressed, StartButton, &QPushButton::click);
    connect(TextCmdDebug, &QLineEdit::returnPressed, CommandCmdGo, &QPushButton::click);
    TextCmdDebug->installEventFilter(this); // Up and Down walk the history

    connect(CommandCmdLog, &QPushButton::clicked, this, &Form1::showConsoleLog);
    auto *logKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(logKey, &QShortcut::activated, this, &Form1::showConsoleLog);
    auto *recordKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(recordKey, &QShortcut::activated, recordSwitch_, &QToolButton::click);

    connect(&exchange_, &CommandExchange::waitsEnded, this, &Form1::onWaitsEnded);
    connect(&exchange_, &CommandExchange::linkLost, this, &Form1::onLinkLost);
    connect(&exchange_, &CommandExchange::commandWritten, &compass_->framePacer(),
            &FramePacer::gateOpened);

    connect(&session_, &LinkSession::linkStatus, &status_, &StatusModel::setLinkStatus);
    connect(&session_, &LinkSession::linkFailure, &status_, &StatusModel::setFailure);
    connect(compass_.get(), &FormCompass::offsetNoticeChanged, &status_, &StatusModel::setNotice);
    connect(compass_.get(), &FormCompass::pictureSaved, &status_, &StatusModel::pictureSaved);
    connect(&statusSample_, &QTimer::timeout, this, &Form1::onStatusSample);
    connect(&exchange_, &CommandExchange::commandEnded, this, [this](ExchangeOutcome outcome) {
        if (outcome == ExchangeOutcome::Replied || outcome == ExchangeOutcome::TimedOut)
            status_.exchangeEnded(outcome == ExchangeOutcome::Replied, statusClock_.elapsed());
    });
}

void Form1::OpenLink() {
    session_.OpenLink(Module1Port->text());
}

void Form1::CloseLink() {
    session_.CloseLink();
}

void Form1::ScanCompass() {
    switch (scan_.ScanCompass(run_.running)) {
    case CompassScan::Result::NoReading:
        status_.scanFinished(false);
        DrawCompass();
        break;
    case CompassScan::Result::Reading:
        status_.scanFinished(true);
        calibration_->readingTaken();
        steeringReading();
        DrawCompass();
        break;
    case CompassScan::Result::NotRun:
    case CompassScan::Result::Aborted:
        break;
    }
}

void Form1::InitDots() {
    store_.InitDots();
    if (calibration_)
        calibration_->historyCleared();
}

float Form1::ScaleVal2Disp() {
    return store_.ScaleVal2Disp();
}

void Form1::DrawCompass() {
    compass_->DrawCompass();
}

void Form1::setRecorder(std::unique_ptr<ScanRecorder> recorder) {
    setScanObserver(nullptr);
    if (recorder_ && recorder_->isRecording())
        status_.recordingEnded(recorder_->path());
    recorder_ = std::move(recorder);
    if (!recorder_ || !recorder_->isRecording()) {
        recorder_.reset();
        recordSwitch_->showStopped();
        return;
    }
    status_.recordingStarted(recorder_->path());
    recorder_->setRunStart(runStart_);
    connect(recorder_.get(), &ScanRecorder::failed, this, &Form1::onRecordingFailed);
    setScanObserver(recorder_.get());
    recordSwitch_->showRecording(recorder_->path());
}

bool Form1::startRecording(const QString &path, RecordFile::Mode mode, QString *error) {
    auto recorder = std::make_unique<ScanRecorder>();
    if (!recorder->open(path, mode, error))
        return false;
    setRecorder(std::move(recorder));
    return true;
}

void Form1::stopRecording() {
    setRecorder(nullptr);
}

void Form1::setExchangeLog(std::unique_ptr<ExchangeLog> log) {
    setExchangeObserver(nullptr);
    log_ = std::move(log);
    if (!log_)
        return;
    connect(log_.get(), &ExchangeLog::failed, this, [this](const QString &message) {
        status_.setFailure(message);
        std::fprintf(stderr, "robot-compass: %s\n", qPrintable(message));
    });
    setExchangeObserver(log_.get());
}

// The fan-outs stand between only when there is more than the recording and the log.
void Form1::setScanObserver(ScanObserver *primary) {
    scanObservers_.primary = primary;
    scan_.setObserver(scanObservers_.more.empty() ? primary : &scanObservers_);
}

void Form1::setExchangeObserver(ExchangeObserver *primary) {
    exchangeObservers_.primary = primary;
    exchange_.setObserver(exchangeObservers_.more.empty() ? primary : &exchangeObservers_);
}

void Form1::addScanObserver(ScanObserver *observer) {
    scanObservers_.more.push_back(observer);
    setScanObserver(scanObservers_.primary);
}

void Form1::addExchangeObserver(ExchangeObserver *observer) {
    exchangeObservers_.more.push_back(observer);
    setExchangeObserver(exchangeObservers_.primary);
}

void Form1::removeScanObserver(ScanObserver *observer) {
    auto &more = scanObservers_.more;
    more.erase(std::remove(more.begin(), more.end(), observer), more.end());
    setScanObserver(scanObservers_.primary);
}

void Form1::removeExchangeObserver(ExchangeObserver *observer) {
    auto &more = exchangeObservers_.more;
    more.erase(std::remove(more.begin(), more.end(), observer), more.end());
    setExchangeObserver(exchangeObservers_.primary);
}

bool Form1::driveFrom(const QString &source, const QString &body, bool stop) {
    // As the drive pad: only while its buttons are enabled, that is while the link is open.
    if (!ButtonStop->isEnabled())
        return false;
    operatorCommands_.send(source, body, stop ? CommandKind::Stop : CommandKind::Drive);
    return true;
}

void Form1::onRecordingFailed(const QString &message) {
    status_.setFailure(message);
    recordSwitch_->showStopped(message);
    std::fprintf(stderr, "robot-compass: %s\n", qPrintable(message));
}

void Form1::requestShutdown() {
    shutdownRequested_ = true;
    close();
}

void Form1::setConnectedBox(bool checked, const QString &toolTip) {
    com1status->setChecked(checked);
    com1status->setToolTip(toolTip);
}

void Form1::setDrivePadEnabled(bool enabled) {
    for (QPushButton *button : {ButtonLeft, ButtonRight, ButtonGo, ButtonBack, ButtonStop})
        button->setEnabled(enabled);
}

void Form1::setIdleControls() {
    StartButton->setEnabled(true);
    QuitButton->setEnabled(false);
    compass_->hide();
}

bool Form1::showRaw() const {
    return compass_->showRaw();
}

std::optional<VectorCorrection> Form1::vectorCorrection() const {
    return calibration_->vectorCorrection();
}

void Form1::onStartClicked() {
    // "Start" is disabled only once the greeting and settings are done, so a second click
    // can arrive while OpenLink waits; it must not open the link a second time.
    if (!run_.beginStart())
        return;
    // Taken at once: the greeting alone may take half a second. The handler below still
    // leaves "Start" disabled when it is done, as it always has.
    status_.startPressed();
    // The keys drive the robot once the run is on: leave neither "Port" nor a disabled
    // "Start" holding the focus, or it would pass to the next box in the tab order.
    DriveKeys::takeFocusForRun(this, {StartButton, Module1Port});
    StartButton->setEnabled(false);
    runStart_ = std::chrono::steady_clock::now();
    if (recorder_)
        recorder_->setRunStart(runStart_);
    OpenLink();
    if (closeAfterStart_) {
        closeAfterStart_ = false;
        run_.abandonStart();
        close();
        return;
    }
    InitDots();
    // A run shows only its own readings: until its first one arrives, the empty disc, not the
    // last vector of the run before drawn as if live.
    store_.haveReading = false;
    calibration_->runStarted();
    // Directly below this window; where the screen has no room there, beside or above it
    // where it covers none of this window's controls, always all on the screen: readouts
    // and "Show Raw values" sit at its bottom.
    const QRect available = screen() ? screen()->availableGeometry() : QRect();
    compass_->move(placeBeside(frameGeometry(), compass_->outerSize(), available));
    compass_->show();
    compass_->raise();
    DrawCompass();
    StartButton->setEnabled(false);
    QuitButton->setEnabled(true);
    run_.startCompleted();
    status_.runStarted(statusClock_.elapsed());
    statusSample_.start();
}

void Form1::onQuitClicked() {
    endSteering(tr("the run was stopped"), true);
    if (run_.requestStop())
        closeLinkWithoutTick();
}

void Form1::closeLinkWithoutTick() {
    // Normally the next scan tick closes the link. With the scan timer stopped by an invalid
    // rate no tick would come and the run would never end; while a lost device is awaited
    // there is nothing to tell the robot and no reason to wait for the tick; and while an
    // exchange is under way the tick may be the very handler that waits (a timer does not
    // fire inside its own slot), so the closing would come only after every queued command.
    // In these cases close now, nested in the wait if there is one: the closing's "s" goes
    // out as soon as the command on the line has ended.
    const bool tickWillCloseSoon =
        TimerScan.isActive() && !session_.waitingForDevice() && !exchange_.busy();
    if (tickWillCloseSoon || run_.tickAction() != RunControl::TickAction::CloseLink)
        return;
    closeLinkNow();
}

void Form1::closeLinkNow() {
    if (session_.closing() || (run_.stopped && !exchange_.connected()))
        return;
    CloseLink();
    run_.linkClosed();
}

void Form1::onScanTick() {
    nextScanPosted_ = false;
    // The run's scan rate goes with the run, not a second later.
    if (!run_.running && statusSample_.isActive())
        onStatusSample();
    if (run_.tickAction() == RunControl::TickAction::CloseLink) {
        // The closing sequence does not wait behind queued commands: it goes next.
        closeLinkNow();
    } else if (!exchange_.busy()) {
        // A scan or an operator command is still waiting for its reply: skip this tick
        // rather than queue a scan behind it or start one inside it.
        runScanTick();
    }
    // A frame held back for the next scan's first command goes now if no scan follows.
    if (!nextScanPosted_)
        compass_->framePacer().gateOpened();
}

bool Form1::frameMayShow() const {
    // Between a reply and the scan's next command a repaint would hold that command back;
    // while a command is on the line the repaint costs the exchange nothing.
    return exchange_.commandOnLine() || !(scanning_ || nextScanPosted_);
}

void Form1::runScanTick() {
    switch (run_.tickAction()) {
    case RunControl::TickAction::Scan: {
        QElapsedTimer scanTime;
        scanTime.start();
        scanning_ = true;
        ScanCompass();
        scanning_ = false;
        // The period runs from scan start to scan start. The ticks that fell due during the
        // scan were skipped, and the event loops inside the scan kept moving the timer's
        // next tick on, so a scan that outlasted its period would wait up to one more period
        // for the next: start it as soon as this one has returned instead.
        if (TimerScan.isActive() && scanTime.elapsed() >= TimerScan.interval()) {
            nextScanPosted_ = true;
            QTimer::singleShot(0, this, &Form1::onScanTick);
        }
        break;
    }
    case RunControl::TickAction::CloseLink:
    case RunControl::TickAction::None:
        break;
    }
}

void Form1::onRateChanged(const QString &text) {
    if (const std::optional<int> interval = RunControl::scanInterval(text)) {
        TimerScan.setInterval(*interval);
        TimerScan.start();
    } else {
        TimerScan.stop();
    }
}

void Form1::onPortTextChanged(const QString &text) {
    const QString keyHint = tr("\nEnter presses \"Start\"");
    if (const std::optional<int> port = LinkSession::portNumber(text)) {
        Module1Port->setToolTip(tr("Port %1 opens %2").arg(*port).arg(ports_.deviceFor(*port)) +
                                keyHint);
    } else {
        Module1Port->setToolTip(tr("Type a port number from %1 to %2")
                                    .arg(PortMap::kFirstPort)
                                    .arg(PortMap::kLastPort) +
                                keyHint);
    }
}

void Form1::onDriveClicked(DriveCommands::Button button) {
    emit driveTaken();
    if (steeringTakesDrive(button))
        return;
    const QPushButton *pad[] = {ButtonGo, ButtonBack, ButtonLeft, ButtonRight, ButtonStop};
    operatorCommands_.send(
        pad[static_cast<int>(button)]->text(), DriveCommands::body(button, moveSpeed, turnSpeed),
        button == DriveCommands::Button::Stop ? CommandKind::Stop : CommandKind::Drive);
}

void Form1::onSettingsClicked() {
    const SpeedPanelView view = SpeedPanelView::of(moveSpeed, turnSpeed);
    HScrollVmaxEnter->setValue(view.moveBar);
    ui::showText(TextVmaxEnter, view.moveText);
    HScrollTmaxEnter->setValue(view.turnBar);
    ui::showText(TextTmaxEnter, view.turnText);
    FrameSpeedSettings->move(0, 0);
    FrameSpeedSettings->show();
    FrameSpeedSettings->setEnabled(true);
    FrameSpeedSettings->raise();
}

void Form1::onSpeedOk() {
    moveSpeed = HScrollVmaxEnter->value();
    turnSpeed = static_cast<float>(HScrollTmaxEnter->value());
    hideSpeedPanel();
}

void Form1::onSpeedCancel() {
    hideSpeedPanel();
}

void Form1::hideSpeedPanel() {
    // Back to the button that opened the panel, rather than on to the next box in the tab
    // order (the "Rate" box, out of view), where the drive keys would be typed as text.
    if (FrameSpeedSettings->isAncestorOf(focusWidget()))
        CommandSettings->setFocus();
    FrameSpeedSettings->setEnabled(false);
    FrameSpeedSettings->hide();
}

void Form1::onCmdGoClicked() {
    const QString command = TextCmdDebug->text();
    history_.add(command);
    // No wait here: the reply is shown when it comes, and "go" can be pressed meanwhile.
    operatorCommands_.send(
        tr("console"), command, CommandKind::Console,
        [this, command](ConsoleLog::Result result) { onCmdGoEnded(result, command); });
}

void Form1::onCmdGoEnded(ConsoleLog::Result result, const QString &command) {
    // "resp" keeps showing the reply held from before when nothing was sent; the status
    // line says why.
    if (const QString notSent = OperatorCommands::notSentText(result, command); !notSent.isEmpty())
        status_.setFailure(notSent);
    CheckCmdOk->setEnabled(false);
    ui::showText(TextRespDebug, exchange_.reply());
    CheckCmdOk->setChecked(result == ConsoleLog::Result::InTime);
    CheckCmdOk->setEnabled(true);
}

void Form1::showConsoleLog() {
    if (!logWindow_)
        logWindow_ = std::make_unique<ConsoleLogWindow>(consoleLog_);
    logWindow_->show();
    logWindow_->raise();
    logWindow_->activateWindow();
}

bool Form1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == TextCmdDebug && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            std::optional<QString> text;
            if (key->key() == Qt::Key_Up)
                text = history_.older(TextCmdDebug->text());
            else if (key->key() == Qt::Key_Down)
                text = history_.newer();
            else
                return false;
            if (text)
                TextCmdDebug->setText(*text);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1::closeEvent(QCloseEvent *event) {
    // The closing sequence stops the robot first.
    endSteering(tr("the window was closed"), false);
    if (unloading_) {
        event->ignore(); // already on its way out
        return;
    }
    if (run_.starting()) {
        // Asked before the run has begun: the start ends once the exchange under way has
        // returned, and the program then closes as from idle (robot stopped, link closed).
        event->ignore();
        closeAfterStart_ = true;
        session_.abandonOpening();
        return;
    }
    if (run_.running && !shutdownRequested_) {
        // The operator closes the window again once the run has ended.
        event->ignore();
        run_.refuseClose();
        status_.closeRefused();
        closeLinkWithoutTick();
        return;
    }
    if (shutdownRequested_)
        run_.requestStop();
    if (exchange_.waitDepth() > 0) {
        // A handler further down the stack is waiting for a reply and would return into a
        // destroyed window: close once it has returned. The robot is stopped first, ahead
        // of whatever is still queued.
        event->ignore();
        closeDeferred_ = true;
        closeLinkNow();
        return;
    }
    unload();
    event->accept();
}

void Form1::onWaitsEnded() {
    if (!closeDeferred_)
        return;
    closeDeferred_ = false;
    QTimer::singleShot(0, this, [this] { close(); });
}

void Form1::onLinkLost() {
    endSteering(tr("the line was lost"), false);
    // Scans without a link return at once and redraw nothing: drop the last reading now, so
    // the run shows the empty disc rather than a stale vector until it is stopped.
    store_.haveReading = false;
    DrawCompass();
}

void Form1::onStatusSample() {
    if (!run_.running) {
        statusSample_.stop();
        status_.runEnded();
        return;
    }
    status_.sample(statusClock_.elapsed(), session_.connectedTo());
}

QRect Form1::controlArea() const {
    return QRect(0, 0, width(), height() - statusLine_->height());
}

void Form1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!statusLine_)
        return;
    // Always at the bottom: enlarging the window shows the controls below the initial view
    // above it, as it would without the line.
    const int lineHeight = statusLine_->height();
    statusLine_->setGeometry(0, height() - lineHeight, width(), lineHeight);
}

void Form1::unload() {
    unloading_ = true;
    // Stopping, or a run whose scan timer a bad rate stopped: the robot still has to be
    // stopped and its settings restored before the port goes.
    if (!run_.stopped || exchange_.connected()) {
        CloseLink();
        run_.linkClosed();
    }
    TimerScan.stop();
    calibration_->closeWindow();
    steering_->closeWindow();
    compass_->allowClose();
    compass_->close();
    if (logWindow_)
        logWindow_->close();
    unloading_ = false;
}
