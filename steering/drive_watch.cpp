/*
 * Checks each heading against the wheel orders and gives a text once the drive has to end.
 * ordered() keeps the current order and the speed still lingering from the one before; reading()
 * then tests for a gap, for jumps, for a bearing that stands still and for one that runs the wrong
 * way, returning at the first that fails. Both take times from the same clock. The steps between
 * headings are summed without wrapping, so the later tests compare plain differences. reset()
 * comes before each new drive, or the pause since the last one counts as a gap.
 */
#include "drive_watch.h"

#include "heading_math.h"

#include <algorithm>
#include <cmath>

namespace steering {

namespace {
int directionOf(const DriveOrder &order) {
    return order.left > order.right ? 1 : order.left < order.right ? -1 : 0;
}

// The turn speed the robot may reach on this order, its bias included.
double topSpeed(const DriveOrder &order) {
    // The bias is added here but subtracted in turningSpeed(): for 30 and 10 this gives (20 + 4) /
    // 2 = 12, the other (20 - 4) / 2 = 8.
    return (std::abs(order.left - order.right) +
            DriveWatch::kBiasShare * std::abs(order.left + order.right) / 2.0) /
           2.0;
}
} // namespace

QString DriveWatch::noReadingText(double seconds) {
    if (seconds < 2 * kGapSeconds)
        return QStringLiteral("no reading for %1 s").arg(seconds, 0, 'f', 1);
    return QStringLiteral("no reading for %1 s (the program was held up or paused, and the "
                          "robot drove on unseen)")
        .arg(seconds, 0, 'f', 1);
}

// The last heading and the two clocks it leaves alone are read only after have_ or stillFrom_ is
// set again.
void DriveWatch::reset() {
    order_ = {};
    orderT_ = 0;
    previousSpeed_ = previousUntil_ = 0;
    have_ = false;
    unwrapped_ = 0;
    jumps_.clear();
    stillFrom_.reset();
    stretch_.clear();
    direction_ = 0;
}

double DriveWatch::turningSpeed(const DriveOrder &order) {
    const double difference = std::abs(order.left - order.right);
    const double bias = kBiasShare * std::abs(order.left + order.right) / 2.0;
    // Equal wheels give 0 here, which turns the stillness test off on a straight drive.
    return std::max(0.0, difference - bias) / 2.0;
}

double DriveWatch::stillDegrees() const {
    return std::max(1.5, 4 * motion_.noiseDegrees);
}

double DriveWatch::frozenSeconds(double turnSpeed) const {
    const double rate = 0.5 * motion_.ratePerSpeed * std::max(turnSpeed, 1e-3);
    // With the default motion and a turn speed of 1: 0.45 + 0.3 + 2 * 2 / 5 = 1.55 s.
    return 3 * motion_.lagSeconds + 0.3 + 2 * stillDegrees() / rate;
}

double DriveWatch::jumpDegrees(double dt, double turnSpeed) const {
    // With the default motion, 0.25 s at turn speed 1 allows 15 + 7.5 = 22.5 degrees.
    return std::max(kJumpFloorDegrees, 6 * motion_.noiseDegrees) +
           3 * motion_.ratePerSpeed * std::max(turnSpeed, 1.0) * std::max(dt, 0.0);
}

void DriveWatch::ordered(const DriveOrder &order, double t) {
    // A repeated order must not move orderT_, from which the stillness clock starts.
    if (order == order_)
        return;
    // What the wheels did before goes on for the lag.
    previousSpeed_ = std::max(topSpeed(order_), t < previousUntil_ ? previousSpeed_ : 0.0);
    previousUntil_ = t + 3 * motion_.lagSeconds + 0.5;
    const bool faster = turningSpeed(order) > turningSpeed(order_);
    const int direction = directionOf(order);
    if (direction != direction_ || faster)
        stillFrom_.reset(); // a new push: the bearing gets its time again
    if (direction != direction_) {
        direction_ = direction;
        stretch_.clear();
    }
    order_ = order;
    orderT_ = t;
}

std::optional<QString> DriveWatch::reading(double heading, double t) {
    if (have_) {
        const double dt = t - lastT_;
        // lastT_ stays as it was, so later readings report the gap too until reset().
        if (dt > kGapSeconds)
            return noReadingText(dt);
        const double step = wrap180(heading - lastHeading_);
        const double speed = std::max(topSpeed(order_), t < previousUntil_ ? previousSpeed_ : 0.0);
        const double allowed = corrected_
                                   ? jumpDegrees(dt, speed)
                                   : std::max(kUncorrectedJumpDegrees, jumpDegrees(dt, speed));
        if (std::abs(step) > allowed) {
            jumps_.push_back(t);
            // The time just pushed is never older than the window, so the deque cannot run empty
            // here.
            while (jumps_.front() < t - kJumpWindowSeconds)
                jumps_.pop_front();
            if (jumps_.size() >= 2)
                return QStringLiteral("the compass jumps: %1° from one reading to the next, "
                                      "further than the robot can turn (a loose or failing "
                                      "sensor)")
                    .arg(std::abs(step), 0, 'f', 0);
        }
        unwrapped_ += step;
    }
    have_ = true;
    lastHeading_ = heading;
    lastT_ = t;

    // Told to turn, the bearing must move.
    const double turning = turningSpeed(order_);
    if (turning <= 0) {
        stillFrom_.reset();
    } else if (!stillFrom_) {
        stillFrom_ = unwrapped_;
        stillT_ = orderT_;
    } else if (std::abs(unwrapped_ - *stillFrom_) > stillDegrees()) {
        // The mark moves only here, so a slow turn adds up against it over several readings.
        stillFrom_ = unwrapped_;
        stillT_ = t;
    } else if (t - stillT_ >= frozenSeconds(turning)) {
        return QStringLiteral("the compass is stuck, or the wheels do not turn: no change in "
                              "%1 s of a turn")
            .arg(t - stillT_, 0, 'f', 1);
    }

    // Told to turn one way, the bearing must not run the other.
    if (!watchDirection_ || direction_ == 0)
        return std::nullopt;
    stretch_.push_back({t, unwrapped_});
    // Keep the latest point at or before a second ago as the front.
    while (stretch_.size() > 1 && stretch_[1].t <= t - kWrongWaySeconds)
        stretch_.pop_front();
    const Point &front = stretch_.front();
    // No verdict before the points span a full second. Turning clockwise (1), a bearing that went
    // from 40 to 34 gives -6, below -5, and ends the drive.
    if (front.t <= t - kWrongWaySeconds &&
        (unwrapped_ - front.unwrapped) * direction_ < -kWrongWayDegrees)
        return QStringLiteral("the bearing moved the wrong way for %1 s, against the turn "
                              "commanded")
            .arg(kWrongWaySeconds);
    return std::nullopt;
}

} // namespace steering
