#include "steering_supervisor.h"

#include <algorithm>
#include <cmath>

namespace steering {

SteeringSupervisor::SteeringSupervisor(DriveSink &sink, std::function<bool()> scanning,
                                       QObject *parent)
    : QObject(parent), sink_(sink), scanning_(std::move(scanning)) {
    watchdog_.setSingleShot(true);
    watchdog_.setTimerType(Qt::PreciseTimer);
    watchdog_.setInterval(kReadingTimeoutMs);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        // Late when the program was held up (Ctrl+Z, a stalled event loop): say how late.
        const double quiet = std::max(kReadingTimeoutMs, int(sinceReading_.elapsed())) / 1000.0;
        fault(DriveWatch::noReadingText(quiet));
    });
    timedStop_.setSingleShot(true);
    timedStop_.setTimerType(Qt::PreciseTimer);
    connect(&timedStop_, &QTimer::timeout, this, [this] {
        if (!mode_ || !sentAny_ || sent_.isStop())
            return;
        sent_ = DriveOrder{};
        watch_.ordered(sent_, readingT_ + sinceReading_.elapsed() / 1000.0);
        sink_.stop();
    });
}

bool SteeringSupervisor::start(std::unique_ptr<AutomaticMode> mode, QString *why) {
    if (!scanning_()) {
        if (why)
            *why = QStringLiteral("not started: press \"Start\" first, the compass is not being "
                                  "read");
        return false;
    }
    if (mode_)
        end(QStringLiteral("another mode started"));
    mode_ = std::move(mode);
    sentAny_ = false;
    watch_.reset();
    watch_.setWatchDirection(mode_->watchesDirection());
    watch_.setBearingCorrected(mode_->bearingCorrected());
    watchdog_.start();
    sinceReading_.start();
    emit started(mode_->stateText());
    emit stateChanged();
    return true;
}

void SteeringSupervisor::reading(double heading, double t) {
    if (!mode_)
        return;
    watchdog_.start();
    sinceReading_.start();
    readingT_ = t;
    timedStop_.stop();
    if (!scanning_()) {
        end(QStringLiteral("the run is not scanning"));
        return;
    }
    if (const std::optional<QString> why = watch_.reading(heading, t)) {
        fault(*why);
        return;
    }
    const ModeStep step = mode_->step(heading, t);
    if (step.finished) {
        finish((step.failed ? QStringLiteral("stopped: %1") : QStringLiteral("done: %1"))
                   .arg(step.outcome),
               !step.failed);
        return;
    }
    watch_.ordered(step.order, t);
    emit stateChanged();
    if (!sentAny_ || !(step.order == sent_)) {
        // Noted before the call: the sink may let events run, and a stop may come in between.
        sent_ = step.order;
        sentAny_ = true;
        if (step.order.isStop())
            sink_.stop();
        else
            sink_.drive(step.order.left, step.order.right);
    }
    // Timed from when the order has gone to the sink, so the stop never goes out ahead of the
    // push it ends; not at all once the mode ended meanwhile.
    if (mode_ && step.stopAfter > 0 && !step.order.isStop())
        timedStop_.start(std::max(1, static_cast<int>(std::lround(step.stopAfter * 1000))));
}

void SteeringSupervisor::fault(const QString &why) {
    if (!mode_)
        return;
    end(why);
    emit faulted(why);
}

void SteeringSupervisor::end(const QString &reason, bool sendStop) {
    if (!mode_)
        return;
    finish(QStringLiteral("stopped: %1").arg(reason), false, sendStop);
}

void SteeringSupervisor::finish(const QString &text, bool completed, bool sendStop) {
    // Gone before the stop goes out: the sink may let events run, and nothing may step the
    // mode again meanwhile.
    last_ = std::move(mode_);
    watchdog_.stop();
    timedStop_.stop();
    lastText_ = text;
    if (sendStop)
        sink_.stop();
    emit ended(text, completed);
    emit stateChanged();
}

QString SteeringSupervisor::stateText() const {
    return mode_ ? mode_->stateText() : lastText_;
}

} // namespace steering
