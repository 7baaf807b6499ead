#pragma once

#include "played_log.h"
#include "reading_source.h"
#include "recording_index.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

// Plays a recording made by --record: its rows at their times (runs one after the other),
// paused, sought, stepped a row at a time, at 0.25x to 16x. With the exchange log of the same
// run its lines come at their times too. It only reads files: nothing reaches a robot.
class RecordingPlayer : public ReadingSource {
    Q_OBJECT
public:
    static constexpr double kMinSpeed = 0.25, kMaxSpeed = 16;
    // A seek gives the windows this much of what came before the new place.
    static constexpr double kLeadInSeconds = 10;
    // How often the rows due are handed on while playing: about one screen frame.
    static constexpr int kTickMs = 16;

    explicit RecordingPlayer(QObject *parent = nullptr);

    // Opens the recording (and the log, when logPath is not empty); paused at its start. On
    // failure *error says why and nothing changes.
    bool open(const QString &recordingPath, const QString &logPath, QString *error);
    const RecordingIndex &recording() const { return *index_; }
    bool hasLog() const { return hasLog_; }

    double position() const override { return position_; }
    double duration() const override { return index_->duration(); }
    bool playing() const { return timer_.isActive(); }
    double speed() const { return speed_; }
    // The next row to hand on.
    std::size_t nextRow() const { return next_; }
    // The run the position is in, from 0.
    std::size_t run() const;

    void play();
    void pause();
    void setSpeed(double speed);
    // Moves to t (clamped to the time line) and hands on the lead-in before it; paused or
    // playing as before.
    void seek(double t);
    // Paused: hands on the next row alone.
    void step();

private:
    void tick();
    // Hands on every row up to time t, and the log's lines up to it.
    void advanceTo(double t);
    bool emitRow(std::size_t row);
    void emitLine(const PlayedLog::Line &line, std::size_t nearRow);
    void fail(const QString &why);

    std::unique_ptr<RecordingIndex> index_;
    PlayedLog log_;
    bool hasLog_ = false;
    std::size_t next_ = 0;
    std::size_t nextLine_ = 0;
    std::size_t currentRun_ = 0;
    double position_ = 0;
    double speed_ = 1;
    QTimer timer_;
    QElapsedTimer clock_;
};
