#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// When a window may show its new contents: at most once per screen frame, and only while a
// gate allows it. The scans rebuild the compass picture up to a few hundred times a second,
// a screen shows some sixty frames, and a repaint between a reply and the next command would
// hold that command back; so repaints wait for the frame's time and for the gate to open.
class FramePacer : public QObject {
    Q_OBJECT
public:
    // show: puts the waiting contents on the screen.
    explicit FramePacer(std::function<void()> show, QObject *parent = nullptr);

    // Shortest time between two shows, milliseconds (one frame of the screen).
    void setFrameInterval(int ms);
    int frameInterval() const { return frameMs_; }
    // The frame rate of a screen as an interval: 1000 / Hz, 60 Hz when it does not say.
    static int intervalForRefreshRate(double hz);

    // mayShow() false holds frames back until gateOpened() finds it true.
    void setGate(std::function<bool()> mayShow) { mayShow_ = std::move(mayShow); }

    // New contents wait to be shown: now, if the last show was a frame ago and the gate is
    // open, else as soon as both hold.
    void request();
    // The gate may have opened: a held frame whose time has come is shown now.
    void gateOpened();

    bool pending() const { return pending_; }
    // How many times the contents were shown.
    long long shows() const { return shows_; }

private:
    void tryShow();

    std::function<void()> show_;
    std::function<bool()> mayShow_;
    QTimer frameTimer_;
    QElapsedTimer sinceShown_;
    int frameMs_ = 16;
    bool pending_ = false;
    long long shows_ = 0;
};
