#include "run_controller.h"

#include "serial_port.h"
#include "vector_math.h"

#include <cstdio>

namespace {

constexpr int kScanIntervalMs = 100;

} // namespace

RunController::RunController(SerialPort &port, const PortMap &ports, ScanInputs &inputs,
                             QObject *parent)
    : QObject(parent), ports_(ports), inputs_(inputs), exchange_(port), session_(exchange_, ports_),
      scan_(exchange_, store_, offsets_, inputs) {
    statusClock_.start();
    statusSample_.setInterval(StatusModel::kSampleMs);

    scanTimer_.setObjectName(QStringLiteral("TimerScan"));
    scanTimer_.setTimerType(Qt::PreciseTimer);
    scanTimer_.setInterval(kScanIntervalMs);
    rateText_ = QString::number(kScanIntervalMs);
    scanTimer_.start();

    connect(&scanTimer_, &QTimer::timeout, this, &RunController::onScanTick);
    connect(&exchange_, &CommandExchange::waitsEnded, this, &RunController::onWaitsEnded);
    connect(&exchange_, &CommandExchange::linkLost, this, &RunController::onLinkLost);
    connect(&session_, &LinkSession::linkStatus, &status_, &StatusModel::setLinkStatus);
    connect(&session_, &LinkSession::linkFailure, &status_, &StatusModel::setFailure);
    connect(&statusSample_, &QTimer::timeout, this, &RunController::onStatusSample);
    connect(&exchange_, &CommandExchange::commandEnded, this, [this](ExchangeOutcome outcome) {
        if (outcome == ExchangeOutcome::Replied || outcome == ExchangeOutcome::TimedOut)
            status_.exchangeEnded(outcome == ExchangeOutcome::Replied, statusClock_.elapsed());
    });
}

RunController::~RunController() = default;

void RunController::start(const QString &portText) {
    // "Start" is disabled only once the greeting and settings are done, so a second click
    // can arrive while the link opens; it must not open the link a second time.
    if (!run_.beginStart())
        return;
    // Taken at once: the greeting alone may take half a second.
    status_.startPressed();
    emit starting();
    runStart_ = std::chrono::steady_clock::now();
    if (recorder_)
        recorder_->setRunStart(runStart_);
    session_.OpenLink(portText);
    if (closeAfterStart_) {
        closeAfterStart_ = false;
        run_.abandonStart();
        emit closeNow();
        return;
    }
    // The history starts afresh; the last vector and readouts of the run before stay until
    // this run's first scan replaces them (or for good, if its link does not open).
    InitDots();
    emit runBeginning();
    run_.startCompleted();
    emit stateChanged(run_.state());
    status_.runStarted(statusClock_.elapsed());
    statusSample_.start();
}

void RunController::stop() {
    if (run_.requestStop()) {
        emit stateChanged(run_.state());
        closeLinkWithoutTick();
    }
}

RunController::CloseAnswer RunController::requestClose() {
    if (unloading_)
        return CloseAnswer::Defer; // already on its way out
    if (run_.starting()) {
        // Asked before the run has begun: the start ends once the exchange under way has
        // returned, and the program then closes as from idle (robot stopped, link closed).
        closeAfterStart_ = true;
        session_.abandonOpening();
        return CloseAnswer::Defer;
    }
    if (run_.running && !shutdownRequested_) {
        // The operator closes the window again once the run has ended.
        run_.refuseClose();
        emit stateChanged(run_.state());
        status_.closeRefused();
        closeLinkWithoutTick();
        return CloseAnswer::Refuse;
    }
    if (shutdownRequested_ && run_.requestStop())
        emit stateChanged(run_.state());
    if (exchange_.waitDepth() > 0) {
        // A handler further down the stack is waiting for a reply and would return into a
        // destroyed window: close once it has returned. The robot is stopped first, ahead
        // of whatever is still queued.
        closeDeferred_ = true;
        closeLinkNow();
        return CloseAnswer::Defer;
    }
    unload();
    return CloseAnswer::Accept;
}

void RunController::requestShutdown() {
    shutdownRequested_ = true;
    emit closeNow();
}

void RunController::unload() {
    unloading_ = true;
    // Stopping, or a run whose scan timer a bad rate stopped: the robot still has to be
    // stopped and its settings restored before the port goes.
    if (!run_.stopped || exchange_.connected())
        closeLink();
    scanTimer_.stop();
    unloading_ = false;
}

void RunController::onWaitsEnded() {
    if (!closeDeferred_)
        return;
    closeDeferred_ = false;
    QTimer::singleShot(0, this, [this] { emit closeNow(); });
}

void RunController::closeLinkWithoutTick() {
    // Normally the next scan tick closes the link. With the scan timer stopped by an invalid
    // rate no tick would come and the run would never end; while a lost device is awaited
    // there is nothing to tell the robot and no reason to wait for the tick; and while an
    // exchange is under way the tick may be the very handler that waits (a timer does not
    // fire inside its own slot), so the closing would come only after every queued command.
    // In these cases close now, nested in the wait if there is one: the closing's "s" goes
    // out as soon as the command on the line has ended.
    const bool tickWillCloseSoon =
        scanTimer_.isActive() && !session_.waitingForDevice() && !exchange_.busy();
    if (tickWillCloseSoon || run_.tickAction() != RunControl::TickAction::CloseLink)
        return;
    closeLinkNow();
}

void RunController::closeLinkNow() {
    if (session_.closing() || (run_.stopped && !exchange_.connected()))
        return;
    closeLink();
}

void RunController::closeLink() {
    session_.CloseLink();
    const RunControl::State before = run_.state();
    run_.linkClosed();
    if (run_.state() != before)
        emit stateChanged(run_.state());
}

void RunController::onScanTick() {
    // A scan posted to catch up is dropped when "Rate" has stopped the scans since.
    const bool scansStopped = nextScanPosted_ && !scanTimer_.isActive();
    nextScanPosted_ = false;
    // The run's scan rate goes with the run, not a second later.
    if (!run_.running && statusSample_.isActive())
        onStatusSample();
    if (run_.tickAction() == RunControl::TickAction::CloseLink) {
        // The closing sequence does not wait behind queued commands: it goes next.
        closeLinkNow();
    } else if (!exchange_.busy() && !scansStopped) {
        // A scan or an operator command is still waiting for its reply: skip this tick
        // rather than queue a scan behind it or start one inside it.
        runScanTick();
    }
    if (!nextScanPosted_)
        emit frameGateOpened();
}

bool RunController::frameMayShow() const {
    // Between a reply and the scan's next command a repaint would hold that command back;
    // while a command is on the line the repaint costs the exchange nothing.
    return exchange_.commandOnLine() || !(scanning_ || nextScanPosted_);
}

bool RunController::scanning() const {
    return run_.running && exchange_.connected() && scanTimer_.isActive() && !session_.closing();
}

void RunController::runScanTick() {
    if (run_.tickAction() != RunControl::TickAction::Scan)
        return;
    QElapsedTimer scanTime;
    scanTime.start();
    scanning_ = true;
    ScanCompass();
    scanning_ = false;
    // The period runs from scan start to scan start. The ticks that fell due during the scan
    // were skipped, and the event loops inside the scan kept moving the timer's next tick on,
    // so a scan that outlasted its period would wait up to one more period for the next:
    // start it as soon as this one has returned instead.
    if (scanTimer_.isActive() && scanTime.elapsed() >= scanTimer_.interval()) {
        nextScanPosted_ = true;
        QTimer::singleShot(0, this, &RunController::onScanTick);
    }
}

void RunController::ScanCompass() {
    switch (scan_.ScanCompass(run_.running)) {
    case CompassScan::Result::NoReading:
        status_.scanFinished(false);
        emit drawRequested();
        break;
    case CompassScan::Result::Reading:
        status_.scanFinished(true);
        emit readingTaken();
        emit drawRequested();
        break;
    case CompassScan::Result::NotRun:
    case CompassScan::Result::Aborted:
        break;
    }
}

void RunController::InitDots() {
    store_.InitDots();
    emit dotsCleared();
}

void RunController::takeReading(const ScanValues &values) {
    if (run_.state() != RunControl::State::Idle || run_.starting())
        return; // a run's own scans fill the store
    store_.haveReading = values.reading;
    if (!values.reading)
        return;
    store_.devHeading = values.devHeading;
    store_.rawX = values.rawX;
    store_.rawY = values.rawY;
    store_.adjX = values.adjX;
    store_.adjY = values.adjY;
    store_.vecAngle = values.vecAngle;
    // Autoscale and history as the scan keeps them.
    store_.growRange(VectorLength(values.adjX, values.adjY));
    if (inputs_.showRaw())
        store_.growRange(VectorLength(values.rawX, values.rawY));
    store_.recordDegree(values.degree);
    emit readingTaken();
}

void RunController::setRateText(const QString &text) {
    rateText_ = text;
    if (const std::optional<int> interval = RunControl::scanInterval(text)) {
        scanTimer_.setInterval(*interval);
        scanTimer_.start();
        status_.setRateNotice(QString());
    } else {
        scanTimer_.stop();
        // The timer stops as it always has; the operator is told why nothing moves.
        const QString shown = text.size() > 12 ? text.left(12) + QStringLiteral("…") : text;
        status_.setRateNotice(
            (text.isEmpty() ? tr("\"Rate\" is empty") : tr("\"Rate\" is \"%1\"").arg(shown)) +
            tr(", not a period from 1 to 10000 ms: no scans, and \"Stop\" ends the run only "
               "once it holds one"));
    }
}

void RunController::onLinkLost() {
    emit lineLost();
    // Scans without a link return at once and redraw nothing: drop the last reading now, so
    // the run shows the empty disc rather than a stale vector until it is stopped.
    store_.haveReading = false;
    emit drawRequested();
}

void RunController::onStatusSample() {
    if (!run_.running) {
        statusSample_.stop();
        status_.runEnded();
        return;
    }
    status_.sample(statusClock_.elapsed(), session_.connectedTo());
}

void RunController::setRecorder(std::unique_ptr<ScanRecorder> recorder) {
    setScanObserver(nullptr);
    if (recorder_ && recorder_->isRecording())
        status_.recordingEnded(recorder_->path());
    recorder_ = std::move(recorder);
    if (!recorder_ || !recorder_->isRecording()) {
        recorder_.reset();
        emit recordingStopped(QString());
        return;
    }
    status_.recordingStarted(recorder_->path());
    recorder_->setRunStart(runStart_);
    connect(recorder_.get(), &ScanRecorder::failed, this, &RunController::onRecordingFailed);
    setScanObserver(recorder_.get());
    emit recordingStarted(recorder_->path());
}

bool RunController::startRecording(const QString &path, RecordFile::Mode mode, QString *error) {
    auto recorder = std::make_unique<ScanRecorder>();
    if (!recorder->open(path, mode, error))
        return false;
    setRecorder(std::move(recorder));
    return true;
}

void RunController::onRecordingFailed(const QString &message) {
    status_.setFailure(message);
    emit recordingStopped(message);
    std::fprintf(stderr, "robot-compass: %s\n", qPrintable(message));
}

void RunController::setExchangeLog(std::unique_ptr<ExchangeLog> log) {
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

void RunController::setScanObserver(ScanObserver *primary) {
    scanObservers_.primary = primary;
    scan_.setObserver(scanObservers_.target());
}

void RunController::setExchangeObserver(ExchangeObserver *primary) {
    exchangeObservers_.primary = primary;
    exchange_.setObserver(exchangeObservers_.target());
}

void RunController::addScanObserver(ScanObserver *observer) {
    scanObservers_.more.push_back(observer);
    setScanObserver(scanObservers_.primary);
}

void RunController::addExchangeObserver(ExchangeObserver *observer) {
    exchangeObservers_.more.push_back(observer);
    setExchangeObserver(exchangeObservers_.primary);
}

void RunController::removeScanObserver(ScanObserver *observer) {
    scanObservers_.remove(observer);
    setScanObserver(scanObservers_.primary);
}

void RunController::removeExchangeObserver(ExchangeObserver *observer) {
    exchangeObservers_.remove(observer);
    setExchangeObserver(exchangeObservers_.primary);
}
