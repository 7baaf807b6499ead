#include "form1.h"

#include "calibration_window.h"
#include "console_log_window.h"
#include "drive_keys.h"
#include "form_compass.h"
#include "gamepad_switch.h"
#include "plot_link.h"
#include "record_switch.h"
#include "status_line.h"
#include "steering_link.h"
#include "ui_units.h"
#include "whole_text_tip.h"
#include "window_arranger.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>

Form1::Form1(const PortMap &ports, QWidget *parent)
    : QWidget(parent), session_(MSComm1, ports, *this), run_(session_.run()),
      TimerScan(run_.scanTimer()) {
    setObjectName(QStringLiteral("Form1"));
    buildControls();

    // Below the described client area: the window grows by the line's height, and the
    // controls keep their places.
    statusLine_ = new StatusLine(run_.status(), this);
    statusLine_->setGeometry(0, height(), width(), statusLine_->height());
    recordSwitch_ =
        new RecordSwitch([this](const QString &path, RecordFile::Mode mode,
                                QString *error) { return run_.startRecording(path, mode, error); },
                         [this] { run_.stopRecording(); }, statusLine_);
    statusLine_->addPermanentControl(recordSwitch_);
    resize(width(), height() + statusLine_->height());
    // A row added to it later (the broker's) makes the window taller by as much.
    connect(statusLine_, &StatusLine::grown, this, [this](int pixels) {
        resize(width(), height() + pixels);
        if (compass_->isVisible()) // below this window, which now reaches further down
            arranger_->placeForRun();
    });

    // Window load: the speeds and the store's constants start at their member initialisers;
    // the compass window is created hidden and colours its "adj" and "raw" labels itself.
    compass_ = std::make_unique<FormCompass>(store(), run_.offsets(), *this);
    compass_->hide();
    calibrationWindow_ = std::make_unique<CalibrationLink>(session_.calibration());
    connect(compass_.get(), &FormCompass::calibrationRequested, calibrationWindow_.get(),
            &CalibrationLink::showWindow);
    compass_->framePacer().setGate([this] { return run_.frameMayShow(); });
    arranger_ = std::make_unique<WindowArranger>(*this, *compass_);
    calibrationWindow_->setPlacer([this](QWidget *window) { arranger_->placeNew(window); });
    connect(calibrationWindow_.get(), &CalibrationLink::windowCreated, this,
            [this](CalibrationWindow *window) {
                connect(window, &CalibrationWindow::grown, this,
                        [this, window] { arranger_->placeNew(window); });
            });

    connectHandlers();
    connectRun();
    setToolTips();
    session_.setPortText(Module1Port->text());
    WholeTextTip::watch({Module1Port, TextRate, TextCmdDebug, TextRespDebug});
    onPortTextChanged(Module1Port->text());

    setUpKeys();
    setUpSteering();
    // The keys drive there too, as in every window that can set the robot moving.
    connect(steering_.get(), &SteeringLink::windowCreated, keys_, &DriveKeys::watchWindow);
    setUpDriveSwitches();
    steering_->setPlacer([this](QWidget *window) { arranger_->placeNew(window); });
    setUpDesk();
    setUpPlot();
}

// Declared here so that FormCompass is complete where the unique_ptr deletes it.
Form1::~Form1() {
    // Before the drive pad and the steering they drive through go.
    if (gamepad_)
        gamepad_->setOn(false);
    delete keys_;
}

void Form1::connectHandlers() {
    connect(StartButton, &QPushButton::clicked, this, &Form1::onStartClicked);
    connect(QuitButton, &QPushButton::clicked, this, &Form1::onQuitClicked);
    connect(TextRate, &QLineEdit::textChanged, &run_, &RunController::setRateText);
    connect(Module1Port, &QLineEdit::textChanged, &session_, &RobotSession::setPortText);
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
    connect(CommandSpeedCancel, &QPushButton::clicked, this, &Form1::hideSpeedPanel);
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
}

// What the run tells the window, and what the window shows of it.
void Form1::connectRun() {
    connect(&run_, &RunController::starting, this, [this] {
        // The keys drive the robot once the run is on: leave neither "Port" nor a disabled
        // "Start" holding the focus, or it would pass to the next box in the tab order.
        DriveKeys::takeFocusForRun(this, {StartButton, Module1Port});
        StartButton->setEnabled(false);
    });
    connect(&run_, &RunController::runBeginning, this, &Form1::onRunBeginning);
    connect(&run_, &RunController::stateChanged, this, &Form1::showRunState);
    connect(&linkSession(), &LinkSession::stateChanged, this, &Form1::showLinkState);
    connect(&session_, &RobotSession::drivingAllowedChanged, this, &Form1::onDrivingAllowed);
    connect(&run_, &RunController::drawRequested, this, &Form1::DrawCompass);
    connect(&run_, &RunController::frameGateOpened, &compass_->framePacer(),
            &FramePacer::gateOpened);
    connect(&exchange(), &CommandExchange::commandWritten, &compass_->framePacer(),
            &FramePacer::gateOpened);
    connect(&run_, &RunController::closeNow, this, &QWidget::close);
    connect(&run_, &RunController::recordingStarted, recordSwitch_, &RecordSwitch::showRecording);
    connect(&run_, &RunController::recordingStopped, recordSwitch_, &RecordSwitch::showStopped);
    connect(compass_.get(), &FormCompass::offsetNoticeChanged, &run_.status(),
            &StatusModel::setNotice);
    connect(compass_.get(), &FormCompass::pictureSaved, &run_.status(), &StatusModel::pictureSaved);
    connect(compass_.get(), &FormCompass::closeRefused, &run_.status(), [this] {
        run_.status().showMessage(tr("The compass window stays open while a run is on: it "
                                     "closes when the run ends (\"Stop\")"));
    });
}

void Form1::OpenLink() {
    linkSession().OpenLink(session_.portText());
}

void Form1::CloseLink() {
    linkSession().CloseLink();
}

void Form1::DrawCompass() {
    compass_->DrawCompass();
}

void Form1::showLinkState(LinkSession::State state, const QString &reason) {
    using State = LinkSession::State;
    // The controls show how the link came out, not the steps on the way.
    if (state == State::Opening || state == State::Closing)
        return;
    com1status->setChecked(state == State::Open);
    // Why it is not connected, or where it is.
    com1status->setToolTip(reason);
    if (state == State::Idle) {
        StartButton->setEnabled(!(plot_ && plot_->playing())); // no run while a recording plays
        QuitButton->setEnabled(false);
        compass_->hide();
    }
}

void Form1::onDrivingAllowed(bool allowed) {
    setDrivePadEnabled(allowed);
}

void Form1::setDrivePadEnabled(bool enabled) {
    for (QPushButton *button : {ButtonLeft, ButtonRight, ButtonGo, ButtonBack, ButtonStop})
        button->setEnabled(enabled);
}

void Form1::showRunState(RunControl::State state) {
    if (state != RunControl::State::Running)
        return;
    StartButton->setEnabled(false);
    QuitButton->setEnabled(true);
}

bool Form1::showRaw() const {
    return compass_->showRaw();
}

void Form1::onStartClicked() {
    if (plot_->playing())
        return; // a recording plays: no port opens until the player is closed
    session_.start();
}

void Form1::onRunBeginning() {
    // Directly below this window, which moves up or left where the screen has no room for
    // it there; open windows in their way move aside: readouts and "Show Raw values" sit at
    // its bottom, the drive pad at this window's right.
    arranger_->placeForRun();
    compass_->show();
    compass_->raise();
    DrawCompass();
}

void Form1::onQuitClicked() {
    session_.stop();
}

void Form1::onPortTextChanged(const QString &text) {
    const QString keyHint = tr("\nEnter presses \"Start\"");
    if (const std::optional<int> port = LinkSession::portNumber(text)) {
        Module1Port->setToolTip(
            tr("Port %1 opens %2").arg(*port).arg(run_.ports().deviceFor(*port)) + keyHint);
    } else {
        Module1Port->setToolTip(tr("Type a port number from %1 to %2")
                                    .arg(PortMap::kFirstPort)
                                    .arg(PortMap::kLastPort) +
                                keyHint);
    }
}

void Form1::onDriveClicked(DriveCommands::Button button) {
    const QPushButton *pad[] = {ButtonGo, ButtonBack, ButtonLeft, ButtonRight, ButtonStop};
    session_.drivePad(button, pad[static_cast<int>(button)]->text());
}

void Form1::closeEvent(QCloseEvent *event) {
    if (session_.requestClose() != RunController::CloseAnswer::Accept) {
        event->ignore();
        return;
    }
    emit windowsClosing();
    closeWindows();
    event->accept();
}

void Form1::closeWindows() {
    calibrationWindow_->closeWindow();
    steering_->closeWindow();
    plot_->closeWindows();
    compass_->allowClose();
    compass_->close();
    if (logWindow_)
        logWindow_->close();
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
