#pragma once

#include "plot_buffer.h"
#include "plot_feed.h"

#include <QObject>
#include <QString>
#include <memory>

class Form1;
class PlayerWindow;
class PlotWindow;
class QPushButton;
class QWidget;
class ReadingSource;
class RecordingPlayer;
struct RecordedScan;

// The Plot window and the player in the program: the readings kept for the plot (a live
// run's as its scans end), the "Plot…" button and Ctrl+P, and a recording played through the
// windows in place of a run: its readings go into the run's store and out by the same signals
// as a scan's, the history, the calibration's samples and the Steering window's heading with
// them, while no port is opened and "Start" waits until the player is closed.
class PlotLink : public QObject {
    Q_OBJECT
public:
    explicit PlotLink(Form1 &form, QObject *parent = nullptr);
    ~PlotLink() override;

    // "Plot…": opens the Plot window.
    QPushButton *makeButton(QWidget *parent);
    void showWindow();
    PlotWindow *window() const { return window_.get(); }
    const PlotBuffer &buffer() const { return buffer_; }
    // The readings kept, to fill as a long run would have (benchmarks), and the clock the
    // live readings are kept by.
    PlotBuffer &keptReadings() { return buffer_; }
    double plotClock() const { return feed_.now(); }

    // Plays a recording (and shows the exchange log of the same run beside it, when logPath
    // is not empty) through the windows. Refused, with *error saying why, during a run or
    // when the file is no recording.
    bool play(const QString &recordingPath, const QString &logPath, QString *error);
    // Puts the recording away: runs may start again.
    void closePlayer();
    bool playing() const { return player_ != nullptr; }
    RecordingPlayer *player() const { return player_.get(); }
    PlayerWindow *playerWindow() const { return playerWindow_.get(); }

    void closeWindows();

signals:
    // A recording was opened or put away: "Start" is disabled meanwhile.
    void playingChanged(bool playing);

private:
    void openRecordingClicked();
    // The source's readings into the run's store and the windows.
    void connectSource(ReadingSource &source);
    void sourceRestarted();
    void scanArrived(const RecordedScan &scan);
    void logLine(const QString &event, const QString &text, qint64 utcMs);
    void showPlayingStatus();

    Form1 &form_;
    PlotBuffer buffer_;
    PlotFeed feed_{buffer_};
    std::unique_ptr<PlotWindow> window_;
    std::unique_ptr<RecordingPlayer> player_;
    std::unique_ptr<PlayerWindow> playerWindow_;
    QString linkTextBefore_;
};
