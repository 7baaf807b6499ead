/*
 * Fills one buffer for the plot from two sources: the live run's scans through feed_ as an
 * observer, and a recording's scans through the player's signals. While player_ is set, the run's
 * own begin and draw signals are passed over here. play() opens the file, empties what was kept,
 * shows the windows and then starts the player; from there scanArrived() stores each scan and the
 * end of a batch draws. closePlayer() takes this back and restores the link text saved when
 * playing began. window_ is made at the first showWindow(), so code that may run earlier tests it
 * first.
 */
#include "plot_link.h"

#include "console_log.h"
#include "form1.h"
#include "form_compass.h"
#include "player_window.h"
#include "plot_window.h"
#include "recording_player.h"
#include "status_line.h"
#include "steering_link.h"
#include "ui_units.h"
#include "window_arranger.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

namespace {

// The scans' own commands: the log window lists the operator's exchanges only.
bool isScanFrame(const QString &frame) {
    return frame == QLatin1String("[[iC0=2]]") || frame == QLatin1String("[[iC0?6]]");
}

} // namespace

PlotLink::PlotLink(Form1 &form, QObject *parent) : QObject(parent), form_(form) {
    RunController &run = form_.run();
    // With no steering mode active both outputs stay as the caller set them. With one active,
    // target is still written only if the control has one, so true does not mean that it was
    // filled.
    feed_.setSteering([this](double bearing, float *heading, float *target) {
        steering::SteeringControl &control = form_.steering().control();
        if (!control.supervisor().active())
            return false;
        *heading = static_cast<float>(control.steeringHeading(bearing));
        if (const std::optional<double> t = control.target())
            *target = static_cast<float>(*t);
        return true;
    });
    run.addScanObserver(&feed_);
    connect(&run, &RunController::runBeginning, this, [this] {
        // A run's readings follow those played before them on a clock of their own.
        if (!player_)
            feed_.runBegan();
    });
    connect(&run, &RunController::drawRequested, this, [this] {
        if (window_ && !player_)
            window_->readingsAdded();
    });
}

PlotLink::~PlotLink() {
    // feed_ is destroyed right after this body, so the run must let go of its pointer first; the
    // form's run therefore has to be alive still.
    form_.run().removeScanObserver(&feed_);
}

QPushButton *PlotLink::makeButton(QWidget *parent) {
    auto *button = ui::windowButton(
        tr("Plot…"), QStringLiteral("ButtonPlot"),
        tr("Open the Plot window: the readings against time, with pause, zoom and scroll-back, "
           "export, and recordings played back (Ctrl+P)"),
        parent);
    connect(button, &QPushButton::clicked, this, &PlotLink::showWindow);
    return button;
}

void PlotLink::showWindow() {
    if (!window_) {
        window_ = std::make_unique<PlotWindow>(buffer_);
        // Held back, as the compass window's frames are, while the scan's next command is due.
        window_->setGate([this] { return form_.run().frameMayShow(); });
        // Either signal, the run's gate opening or a command having been written, tells the pacer
        // that a frame held back may go.
        connect(&form_.run(), &RunController::frameGateOpened, &window_->pacer(),
                &FramePacer::gateOpened);
        connect(&form_.exchange(), &CommandExchange::commandWritten, &window_->pacer(),
                &FramePacer::gateOpened);
        connect(window_.get(), &PlotWindow::openRecordingRequested, this,
                &PlotLink::openRecordingClicked);
        // Where it covers none of the other windows, as every added window.
        form_.windows().placeNew(window_.get());
    }
    window_->show();
    // show() changes nothing for a window already visible, so a repeated press needs these two to
    // bring it in front of the others.
    window_->raise();
    window_->activateWindow();
}

void PlotLink::openRecordingClicked() {
    const QString path = QFileDialog::getOpenFileName(window_.get(), tr("Open a recording"),
                                                      QDir::homePath(), tr("Recordings (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!play(path, QString(), &error)) {
        window_->LabelMessage->setText(tr("Not opened: %1").arg(error));
        window_->LabelMessage->setToolTip(window_->LabelMessage->text());
        window_->LabelMessage->setAccessibleName(window_->LabelMessage->text());
        form_.run().status().setFailure(error);
    }
}

// error must point to a string, since a refusal writes its reason through it.
bool PlotLink::play(const QString &recordingPath, const QString &logPath, QString *error) {
    if (form_.runState() != RunControl::State::Idle || form_.run().flags().starting()) {
        *error = tr("a run is on: press \"Stop\" before playing a recording");
        return false;
    }
    auto player = std::make_unique<RecordingPlayer>();
    connectSource(*player);
    // Opened before it replaces the one playing: a file refused leaves that one playing.
    const bool wasPlaying = player_ != nullptr;
    if (wasPlaying)
        player_->pause();
    {
        // Signals sent while the file is opened are dropped, so a file that turns out to be
        // refused cannot clear the buffer or the history through sourceRestarted(). The block ends
        // before the new player takes over.
        const QSignalBlocker quiet(player.get());
        if (!player->open(recordingPath, logPath, error))
            return false;
    }
    // The old window was made on the old player, so it goes before that player does.
    playerWindow_.reset();
    player_ = std::move(player);
    // Saved only when nothing was playing: if B is opened over A, the link text is already
    // "Playing A: …", and closePlayer() would put that back instead of the text from before A.
    if (!wasPlaying)
        linkTextBefore_ = form_.statusModel().linkText();
    // Called by hand, because a restart signalled during open() was blocked.
    sourceRestarted();
    playerWindow_ = std::make_unique<PlayerWindow>(*player_);
    // Queued, because closePlayer() destroys the window that sends this signal; a direct call
    // would delete it in the middle of its own emit.
    connect(playerWindow_.get(), &PlayerWindow::closeRequested, this, &PlotLink::closePlayer,
            Qt::QueuedConnection);
    emit playingChanged(true);

    // The compass window shows the readings as during a run; the Plot window too.
    form_.windows().placeForRun();
    form_.compass()->show();
    showWindow();
    form_.windows().placeNew(playerWindow_.get());
    playerWindow_->show();
    playerWindow_->raise();
    showPlayingStatus();
    // Started last, when the old readings are gone, player_ is set and the windows are there to
    // show the first scan.
    player_->play();
    return true;
}

// The connections end with the source, so replacing or closing the player needs no disconnecting.
void PlotLink::connectSource(ReadingSource &source) {
    connect(&source, &ReadingSource::restarted, this, &PlotLink::sourceRestarted);
    connect(&source, &ReadingSource::runBegan, this, [this] {
        form_.run().InitDots(); // as "Start" clears the history
        // Readings of the recording's earlier runs stay in the plot with a break after them;
        // sourceRestarted() is what empties it.
        buffer_.markBreak();
    });
    connect(&source, &ReadingSource::scanArrived, this, &PlotLink::scanArrived);
    // Drawing waits for the end of the batch, so scans that arrive together cost one redraw.
    connect(&source, &ReadingSource::batchEnded, this, [this] {
        form_.run().showTaken();
        if (window_)
            window_->readingsAdded();
    });
    connect(&source, &ReadingSource::logLine, this, &PlotLink::logLine);
    connect(&source, &ReadingSource::changed, this, &PlotLink::showPlayingStatus);
    connect(&source, &ReadingSource::failed, this,
            [this](const QString &why) { form_.run().status().setFailure(why); });
}

void PlotLink::sourceRestarted() {
    buffer_.clear();
    form_.run().InitDots();
    // Otherwise the store would still claim a reading after its history was emptied.
    form_.store().haveReading = false;
    if (window_)
        window_->restarted();
}

void PlotLink::scanArrived(const RecordedScan &scan) {
    form_.run().takeReading(scan.values);
    // Kept under the times that came with the scan, not under the clock of the live readings.
    feed_.add(scan.values, scan.t, scan.utcMs, scan.runMs);
    // The Steering window's heading; with no run scanning, no automatic mode can start.
    if (scan.values.reading)
        form_.steering().control().readingTaken(
            scan.values.vecAngle, steering::Field{scan.values.adjX, scan.values.adjY});
}

void PlotLink::logLine(const QString &event, const QString &text, qint64 utcMs) {
    // Each exchange as the log window lists the operator's: when it ended, the command, the
    // reply and how it ended. The scans' own exchanges and the link's events are not listed.
    using Result = ConsoleLog::Result;
    static const QHash<QString, Result> kEnds = {
        {QStringLiteral("replied"), Result::InTime},
        {QStringLiteral("timed-out"), Result::NoReply},
        {QStringLiteral("not-connected"), Result::NotSentClosed},
        {QStringLiteral("lost"), Result::Lost},
        {QStringLiteral("superseded"), Result::Replaced},
        {QStringLiteral("too-long"), Result::TooLong},
        {QStringLiteral("quitting"), Result::Aborted}};
    const auto end = kEnds.find(event);
    if (end == kEnds.end())
        return;
    ConsoleLog::Entry entry;
    entry.time = QDateTime::fromMSecsSinceEpoch(utcMs).toLocalTime();
    entry.source = tr("recording");
    entry.command = text;
    if (*end == Result::InTime) {
        // "A <B" is split at index 1 into the command "A" and the reply "<B": the space is dropped
        // and the "<" kept. A text that begins with " <" has no command before it and stays whole.
        const qsizetype reply = text.lastIndexOf(QLatin1String(" <"));
        if (reply > 0) {
            entry.command = text.left(reply);
            entry.reply = text.mid(reply + 1);
        }
    }
    // Tested after the split, because isScanFrame() compares the whole string and a reply still
    // attached would make it miss.
    if (isScanFrame(entry.command))
        return;
    entry.result = *end;
    form_.consoleLog().add(entry);
}

void PlotLink::showPlayingStatus() {
    if (!player_)
        return;
    // Both texts go in with one arg() call, so a file name such as "run%2.csv" is not filled in a
    // second time.
    form_.run().status().setLinkStatus(tr("Playing %1: %2")
                                           .arg(QFileInfo(player_->recording().path()).fileName(),
                                                PlayerWindow::positionText(*player_)));
}

void PlotLink::closePlayer() {
    // A close request still queued when the recording has been put away ends here.
    if (!player_)
        return;
    player_->pause();
    playerWindow_.reset();
    player_.reset();
    buffer_.clear();
    form_.run().InitDots();
    form_.store().haveReading = false;
    // player_ is empty by now, so showPlayingStatus() can no longer overwrite the text put back
    // here.
    form_.run().status().setLinkStatus(linkTextBefore_);
    form_.compass()->hide();
    if (window_)
        window_->restarted();
    emit playingChanged(false);
}

void PlotLink::closeWindows() {
    // hide() sends no close event: the window leaves the screen while it and the recording are
    // kept.
    if (playerWindow_)
        playerWindow_->hide();
    if (window_)
        window_->close();
}
