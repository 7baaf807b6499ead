#include "frame_pacer.h"

#include <cmath>

FramePacer::FramePacer(std::function<void()> show, QObject *parent)
    : QObject(parent), show_(std::move(show)) {
    frameTimer_.setSingleShot(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer_, &QTimer::timeout, this, &FramePacer::tryShow);
}

void FramePacer::setFrameInterval(int ms) {
    frameMs_ = std::max(1, ms);
}

int FramePacer::intervalForRefreshRate(double hz) {
    if (!(hz >= 1))
        hz = 60;
    // Rounded down: a show that comes a little early waits for no further frame.
    return std::max(1, static_cast<int>(std::floor(1000.0 / hz)));
}

void FramePacer::request() {
    pending_ = true;
    tryShow();
}

void FramePacer::gateOpened() {
    tryShow();
}

void FramePacer::tryShow() {
    if (!pending_)
        return;
    if (sinceShown_.isValid()) {
        const qint64 wait = frameMs_ - sinceShown_.elapsed();
        if (wait > 0) {
            if (!frameTimer_.isActive())
                frameTimer_.start(static_cast<int>(wait));
            return;
        }
    }
    // Held until the gate's owner says it may have opened.
    if (mayShow_ && !mayShow_())
        return;
    frameTimer_.stop();
    pending_ = false;
    sinceShown_.start();
    ++shows_;
    show_();
}
