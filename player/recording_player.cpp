/*
 * Plays an indexed recording as signals, woken by a timer but timed by an elapsed clock. tick()
 * turns the time since the last tick into a new position, and advanceTo() sends the rows and log
 * lines due by then; seek() and step() go through advanceTo() too, with a time of their own. next_
 * and nextLine_ mark the first row and log line still to be sent.
 */
#include "recording_player.h"

#include <algorithm>
#include <cmath>

RecordingPlayer::RecordingPlayer(QObject *parent)
    : ReadingSource(parent), index_(std::make_unique<RecordingIndex>()) {
    timer_.setInterval(kTickMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RecordingPlayer::tick);
}

bool RecordingPlayer::open(const QString &recordingPath, const QString &logPath, QString *error) {
    auto index = std::make_unique<RecordingIndex>();
    // Both files are loaded into locals first, so a failure in either leaves the present recording
    // and its playing untouched.
    if (!index->open(recordingPath, error))
        return false;
    PlayedLog log;
    if (!logPath.isEmpty() && !log.read(logPath, error))
        return false;
    pause();
    index_ = std::move(index);
    std::vector<double> starts;
    for (const RecordingIndex::Run &run : index_->runs())
        starts.push_back(run.startT);
    log.place(starts);
    log_ = std::move(log);
    hasLog_ = !logPath.isEmpty();
    next_ = 0;
    nextLine_ = 0;
    currentRun_ = 0;
    position_ = 0;
    emit restarted();
    emit runBegan(0);
    emit changed();
    return true;
}

std::size_t RecordingPlayer::run() const {
    if (index_->rows() == 0)
        return 0;
    // next_ is the row still to come, so the run is that of the row before it, the last one sent.
    return index_->runOf(std::min(next_ == 0 ? 0 : next_ - 1, index_->rows() - 1));
}

void RecordingPlayer::play() {
    if (!index_->isOpen() || timer_.isActive())
        return;
    if (next_ >= index_->rows())
        seek(0); // from the start again, as a player does at the end
    clock_.start();
    timer_.start();
    emit changed();
}

void RecordingPlayer::pause() {
    if (!timer_.isActive())
        return;
    // Sends what fell due since the last tick, so that position_ is where playing stopped.
    tick();
    timer_.stop();
    emit changed();
}

void RecordingPlayer::setSpeed(double speed) {
    if (timer_.isActive())
        tick(); // the time so far at the old speed
    speed_ = std::clamp(speed, kMinSpeed, kMaxSpeed);
    emit changed();
}

void RecordingPlayer::seek(double t) {
    if (!index_->isOpen())
        return;
    t = std::clamp(t, 0.0, duration());
    const std::size_t target = index_->rowAt(t);
    // The lead-in stays within the run the new place is in.
    const std::size_t run = index_->runOf(std::min(target, index_->rows() - 1));
    const std::size_t runFirst = index_->runs()[run].firstRow;
    // Rows shortly before t are sent again, but none from the run before. For a t in the gap
    // between two runs, target and from are both the next run's first row, and no row is sent yet.
    const std::size_t from = std::max(runFirst, index_->rowAt(t - kLeadInSeconds));
    emit restarted();
    emit runBegan(static_cast<int>(run));
    currentRun_ = run;
    next_ = std::min(from, target);
    // The log's lines from the new place on: those of the lead-in were shown already, or
    // belong to a stretch skipped.
    nextLine_ = log_.lineAt(t);
    position_ = t;
    advanceTo(t);
    emit batchEnded();
    // Otherwise the next tick would add the time since the last one on top of t.
    if (timer_.isActive())
        clock_.start();
    emit changed();
}

void RecordingPlayer::step() {
    if (!index_->isOpen())
        return;
    pause();
    if (next_ >= index_->rows())
        return;
    const double t = index_->time(next_);
    advanceTo(t);
    position_ = t;
    emit batchEnded();
    emit changed();
}

void RecordingPlayer::tick() {
    const double elapsed = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    // Restarted before the sending, so the time that takes counts towards the next tick.
    clock_.start();
    const double t = std::min(duration(), position_ + elapsed * speed_);
    advanceTo(t);
    // Moved after the advance: advanceTo() compares rows with the old position, and with the new
    // one it would hold log lines back until after the rows.
    position_ = t;
    emit batchEnded();
    if (next_ >= index_->rows()) {
        timer_.stop(); // at the end: paused there
    }
    emit changed();
}

void RecordingPlayer::advanceTo(double t) {
    const std::vector<PlayedLog::Line> &lines = log_.lines();
    while (next_ < index_->rows() && index_->time(next_) <= t) {
        const double rowT = index_->time(next_);
        // The log's lines that came before this row (none before the place sought).
        while (nextLine_ < lines.size() && lines[nextLine_].t <= rowT && rowT >= position_) {
            emitLine(lines[nextLine_], next_);
            ++nextLine_;
        }
        const std::size_t run = index_->runOf(next_);
        if (run != currentRun_) {
            currentRun_ = run;
            emit runBegan(static_cast<int>(run));
        }
        // A row that cannot be read stops the advance with next_ still on it, so playing on meets
        // it again.
        if (!emitRow(next_))
            return;
        ++next_;
    }
    while (nextLine_ < lines.size() && lines[nextLine_].t <= t) {
        // After the last row next_ is past the end, so the last row gives the UTC time.
        emitLine(lines[nextLine_], std::min(next_, index_->rows() - 1));
        ++nextLine_;
    }
}

void RecordingPlayer::emitLine(const PlayedLog::Line &line, std::size_t nearRow) {
    // The UTC time of the nearest row, moved by the time between them.
    qint64 utcMs = 0;
    // A line at 4.750 beside a row at 5.000 gets that row's UTC time less 250 ms; without a
    // readable UTC time it gets 0.
    if (const std::optional<qint64> utc = index_->utcOf(nearRow))
        utcMs = *utc + static_cast<qint64>(std::lround((line.t - index_->time(nearRow)) * 1000));
    emit logLine(line.event, line.text, utcMs);
}

bool RecordingPlayer::emitRow(std::size_t row) {
    RecordedScan scan;
    QString why;
    if (!index_->read(row, &scan, &why)) {
        fail(why);
        return false;
    }
    emit scanArrived(scan);
    return true;
}

void RecordingPlayer::fail(const QString &why) {
    timer_.stop();
    emit failed(QStringLiteral("%1: %2").arg(index_->path(), why));
    emit changed();
}
