#include "steering_supervisor.h"

#include "heading_math.h"

namespace steering {

SteeringSupervisor::SteeringSupervisor(DriveSink &sink, std::function<bool()> scanning,
                                       QObject *parent)
    : QObject(parent), sink_(sink), scanning_(std::move(scanning)) {
    watchdog_.setSingleShot(true);
    watchdog_.setTimerType(Qt::PreciseTimer);
    watchdog_.setInterval(kReadingTimeoutMs);
    connect(&watchdog_, &QTimer::timeout, this, [this] {
        end(QStringLiteral("no reading for %1 s").arg(kReadingTimeoutMs / 1000.0, 0, 'f', 1));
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
    stretch_.clear();
    direction_ = 0;
    haveHeading_ = false;
    watchdog_.start();
    emit started(mode_->stateText());
    emit stateChanged();
    return true;
}

void SteeringSupervisor::reading(double heading, double t) {
    if (!mode_)
        return;
    watchdog_.start();
    if (!scanning_()) {
        end(QStringLiteral("the run is not scanning"));
        return;
    }
    if (mode_->watchesDirection() && runsAway(heading, t)) {
        end(QStringLiteral("the bearing moved the wrong way for %1 s").arg(kWrongWaySeconds));
        return;
    }
    const ModeStep step = mode_->step(heading, t);
    if (step.finished) {
        finish((step.failed ? QStringLiteral("stopped: %1") : QStringLiteral("done: %1"))
                   .arg(step.outcome),
               !step.failed);
        return;
    }
    const int direction = step.order.left > step.order.right   ? 1
                          : step.order.left < step.order.right ? -1
                                                               : 0;
    if (direction != direction_) {
        direction_ = direction;
        stretch_.clear();
    }
    emit stateChanged();
    if (sentAny_ && step.order == sent_)
        return;
    // Noted before the call: the sink may let events run, and a stop may come in between.
    sent_ = step.order;
    sentAny_ = true;
    if (step.order.isStop())
        sink_.stop();
    else
        sink_.drive(step.order.left, step.order.right);
}

bool SteeringSupervisor::runsAway(double heading, double t) {
    if (haveHeading_)
        unwrapped_ += wrap180(heading - lastHeading_);
    haveHeading_ = true;
    lastHeading_ = heading;
    if (direction_ == 0)
        return false;
    stretch_.push_back({t, unwrapped_});
    // Keep the latest point at or before a second ago as the front.
    while (stretch_.size() > 1 && stretch_[1].t <= t - kWrongWaySeconds)
        stretch_.pop_front();
    const Point &front = stretch_.front();
    return front.t <= t - kWrongWaySeconds &&
           (unwrapped_ - front.unwrapped) * direction_ < -kWrongWayDegrees;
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
