#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QScrollBar;
class RecordingPlayer;

// The "Player" window: play and pause (K), a seek bar, a step of one reading ("."), the speed
// from 0.25x to 16x, where it is in the recording, and "Close player" (Ctrl+W). It shows and
// forwards to the RecordingPlayer.
class PlayerWindow : public QWidget {
    Q_OBJECT
public:
    // The speeds the speed bar steps through.
    static constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8, 16};

    explicit PlayerWindow(RecordingPlayer &player, QWidget *parent = nullptr);

    // "12.3 s of 60.0 s" and, with several runs, which run.
    static QString positionText(const RecordingPlayer &player);

    QPushButton *ButtonPlay = nullptr;
    QPushButton *ButtonStep = nullptr;
    QScrollBar *HScrollSeek = nullptr;
    QScrollBar *HScrollSpeed = nullptr;
    QLabel *LabelSpeed = nullptr;
    QLabel *LabelPosition = nullptr;
    QPushButton *ButtonClose = nullptr;

    // Shows the player's state now; its changes call it.
    void refresh();

signals:
    // "Close player": the recording is put away and runs may start again.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void togglePlay();

    RecordingPlayer &player_;
};
