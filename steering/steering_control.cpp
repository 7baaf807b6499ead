#include "steering_control.h"

#include "heading_hold.h"
#include "heading_math.h"
#include "motor_test.h"
#include "square_drive.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"

#include <algorithm>
#include <cmath>

namespace steering {

SteeringControl::SteeringControl(SteeringHooks hooks, QObject *parent)
    : QObject(parent), hooks_(std::move(hooks)),
      supervisor_(*this, [this] { return hooks_.scanning && hooks_.scanning(); }) {
    clock_.start();
    connect(&supervisor_, &SteeringSupervisor::stateChanged, this, &SteeringControl::changed);
    connect(&supervisor_, &SteeringSupervisor::ended, this,
            [this](const QString &, bool completed) { onEnded(completed); });
}

void SteeringControl::setDeclination(double degrees) {
    declination_ = degrees;
    // Recomputed from the stored bearing, so the change shows without waiting for a reading: a
    // bearing of 358° with a declination of 4° becomes 2°.
    if (bearing_)
        heading_ = wrap360(*bearing_ + declination_);
    emit changed();
}

double SteeringControl::steeringHeading(double bearing, std::optional<Field> field) const {
    if (subtract_ && motorField_ && field && supervisor_.active()) {
        const DriveOrder order = supervisor_.sentOrder();
        const Field shift = motorField_->shift(order.left, order.right);
        bearing = MotorTest::bearingOf({field->x - shift.x, field->y - shift.y});
    } else if (steerShift_ && field) {
        // The motors' field as learned, at the wheel speeds ordered (their lag included):
        // what it turns the bearing by is taken out, so that a turn does not steer by a
        // heading the motors bend.
        const Field shift = steerShift_->at(now());
        const double bent = MotorTest::bearingOf(*field);
        const double straight = MotorTest::bearingOf({field->x - shift.x, field->y - shift.y});
        bearing += wrap180(straight - bent);
    }
    return wrap360(bearing + declination_);
}

void SteeringControl::readingTaken(double bearing, std::optional<Field> field) {
    const double t = now();
    field_ = field;
    heading_ = steeringHeading(bearing, field);
    bearing_ = wrap360(*heading_ - declination_);
    trace_.push_back({t, *heading_, supervisor_.active() ? target() : std::nullopt});
    while (!trace_.empty() && trace_.front().t < t - kTraceSeconds)
        trace_.pop_front();
    supervisor_.reading(*heading_, t);
    if (steerShift_)
        steerShift_->ordered(supervisor_.sentOrder(), t);
    emit changed();
}

std::optional<double> SteeringControl::target() const {
    if (const AutomaticMode *mode = supervisor_.mode())
        return mode->target();
    return lastTarget_;
}

bool SteeringControl::begin(std::unique_ptr<AutomaticMode> mode, QString *why) {
    if (!heading_ && hooks_.scanning && hooks_.scanning()) {
        if (why)
            *why = QStringLiteral("not started: no reading yet");
        return false;
    }
    // Read now, since the mode is given away in the next call.
    const std::optional<double> wanted = mode->target();
    if (!supervisor_.start(std::move(mode), why))
        return false;
    // Reached only on success; a refused start leaves both targets as they were.
    lastTarget_ = wanted;
    holdTarget_.reset();
    emit changed();
    return true;
}

void SteeringControl::onEnded(bool completed) {
    if (const AutomaticMode *last = supervisor_.lastMode(); last && last->target())
        lastTarget_ = last->target();
    const auto *turn = dynamic_cast<const TurnToHeading *>(supervisor_.lastMode());
    if (completed && turn)
        holdTarget_ = turn->target();
    if (turn) {
        deadBand_ = std::max(deadBand_, turn->deadBandSpeed());
        coast_ = turn->coastSeconds();
        ratePerSpeed_ = turn->ratePerSpeed();
        coastScale_ = turn->coastScale();
    }
    // Only a hold that learned the bias tells it: one that did not would say 0.
    if (const auto *hold = dynamic_cast<const HeadingHold *>(supervisor_.lastMode());
        hold && learned_ && hold->learnsBias() && hold->moveSpeed() != 0) {
        holdBiasPerSpeed_ = hold->bias() / hold->moveSpeed();
        holdBiasSpreadPerSpeed_ = hold->biasSpread() / std::abs(hold->moveSpeed());
    }
    if (const auto *test = dynamic_cast<const MotorTest *>(supervisor_.lastMode());
        test && completed)
        motorField_ =
            test->result().measurable ? std::optional(test->result().field) : std::nullopt;
    if (const auto *c = dynamic_cast<const TurnCalibration *>(supervisor_.lastMode())) {
        deadBand_ = std::max(deadBand_, c->movingSpeed());
        refineLearnedRate(*c);
    }
    const auto make = std::move(afterLearning_);
    afterLearning_ = nullptr;
    if (const auto *learner = dynamic_cast<const RobotLearner *>(supervisor_.lastMode());
        learner && completed && learner->succeeded()) {
        setLearned(learner->learned());
        // Learning done by itself goes on to what the operator asked for.
        if (make)
            begin(make(), nullptr);
    }
    emit changed();
}

void SteeringControl::setLearned(const std::optional<LearnedRobot> &learned) {
    learned_ = learned;
    // The safety rules expect of a turn what this robot does, once it is known.
    RobotMotion motion;
    if (learned_ && learned_->ratePerUnit > 0) {
        motion.ratePerSpeed = learned_->ratePerTurnSpeed();
        motion.lagSeconds = learned_->lagSeconds;
        motion.noiseDegrees = learned_->noiseDegrees;
    }
    supervisor_.setMotion(motion);
    holdBiasPerSpeed_.reset();
    coastScale_ = 1;
    steerShift_.reset();
    // Only a field that moves the same way forward and back: a robot whose wheels are
    // uneven turns one way going forward and the other going back, and learning takes that
    // turn for a field of the motors.
    const auto same = [](const LearnedRobot &l) {
        const double dot = l.motorForwardX * l.motorBackX + l.motorForwardY * l.motorBackY;
        return dot > 0.5 * std::hypot(l.motorForwardX, l.motorForwardY) *
                         std::hypot(l.motorBackX, l.motorBackY);
    };
    // And only one clearly there: learning reads a share of a percent or so off a robot
    // without one, which carried to the move speed would bend a hold.
    if (learned_ && learned_->motorShare >= 0.03 && std::abs(learned_->motorDegrees) >= 0.5 &&
        same(*learned_))
        steerShift_.emplace(MotorField{{learned_->motorForwardX, learned_->motorForwardY},
                                       {learned_->motorBackX, learned_->motorBackY}},
                            learned_->lagSeconds);
    motorShift_.reset();
    if (learned_)
        motorShift_.emplace(MotorField{{learned_->motorForwardX, learned_->motorForwardY},
                                       {learned_->motorBackX, learned_->motorBackY}},
                            learned_->lagSeconds);
    emit learnedChanged();
    emit changed();
}

void SteeringControl::refineLearnedRate(const TurnCalibration &turn) {
    // Learned before the calibration, the rates were read off a bearing that the offsets and
    // the soft iron stretch and squeeze; most of a full turn tells the rate itself. Learned rates
    // more than 5% off it are scaled to it.
    // Read off the field's own ellipse while learning, they were not: the calibration turn's
    // bearing, uncorrected, would only stretch them again.
    if (!learned_ || !(learned_->ratePerUnit > 0) || !turn.succeeded() || learned_->offTheField)
        return;
    const std::optional<double> rate = turn.ratePerSpeed();
    if (!rate)
        return;
    const double scale = *rate / learned_->ratePerTurnSpeed();
    if (!(std::abs(scale - 1) > 0.05 && scale > 0.5 && scale < 2))
        return;
    LearnedRobot refined = *learned_;
    refined.ratePerUnit *= scale;
    for (LearnedRobot::Rate &r : refined.rates)
        r.perUnit *= scale;
    setLearned(refined);
}

std::optional<Field> SteeringControl::motorShiftNow() const {
    if (!motorShift_)
        return std::nullopt;
    return motorShift_->at(now());
}

bool SteeringControl::learn(QString *why) {
    afterLearning_ = nullptr;
    LearnSettings settings;
    settings.motion = supervisor_.motion();
    settings.bearingCorrected = !hooks_.calibrated || hooks_.calibrated();
    return begin(std::make_unique<RobotLearner>(
                     hooks_.limits(), [this] { return field_; }, settings),
                 why);
}

bool SteeringControl::beginLearnedFirst(std::function<std::unique_ptr<AutomaticMode>()> make,
                                        QString *why) {
    if (learned_ || !learnFirst_)
        return begin(make(), why);
    if (!learn(why))
        return false;
    afterLearning_ = std::move(make);
    return true;
}

HoldSettings SteeringControl::holdSettings(bool forward) const {
    HoldSettings settings;
    if (learned_ && learned_->ratePerUnit > 0) {
        // The correction brings the heading back within about one and a half lags (at least
        // a quarter of a second): a difference of 1 / (rate x time) per degree.
        const double time = std::max(0.25, 1.5 * learned_->lagSeconds);
        settings.kp = std::clamp(1 / (learned_->ratePerUnit * time), 0.1, 3.0);
        // The bias it learns takes the integral's place.
        settings.ki = 0;
        settings.ratePerUnit = learned_->ratePerUnit;
        settings.lagSeconds = learned_->lagSeconds;
        settings.noiseDegrees = learned_->noiseDegrees;
        const DriveLimits limits = hooks_.limits();
        const int speed = std::clamp(limits.moveSpeed, 1, std::max(1, limits.maxMove));
        // The bias the last hold ended with; before the first, the one learning measured,
        // as sure as its runs forward and back make it (one it did not find may still be a
        // few percent of the speed).
        double perSpeed = learned_->wheelBias;
        double spreadPerSpeed = learned_->wheelBias != 0 ? 0.025 : 0.05;
        if (holdBiasPerSpeed_) {
            perSpeed = *holdBiasPerSpeed_;
            spreadPerSpeed = std::max(0.01, holdBiasSpreadPerSpeed_);
        }
        settings.bias = perSpeed * (forward ? speed : -speed);
        settings.biasSpread = spreadPerSpeed * speed;
    }
    return settings;
}

std::optional<double> SteeringControl::restingHeading(int *count) const {
    // The mean of the readings of the last half second, when they lie together as the noise
    // at rest has them: the heading a hold starts at then is not one noisy reading.
    if (!learned_ || trace_.size() < 3 || supervisor_.active())
        return std::nullopt;
    const double since = trace_.back().t - 0.5;
    const double spread = std::max(1.0, 4 * learned_->noiseDegrees);
    const double last = trace_.back().heading;
    double sum = 0;
    int n = 0;
    for (auto it = trace_.rbegin(); it != trace_.rend() && it->t >= since; ++it) {
        const double off = wrap180(it->heading - last);
        if (std::abs(off) > spread)
            return std::nullopt; // it moved
        sum += off;
        ++n;
    }
    if (n < 3)
        return std::nullopt;
    if (count)
        *count = n;
    return wrap360(last + sum / n);
}

TurnSettings SteeringControl::learnedTurn() const {
    TurnSettings settings;
    settings.searchFrom = deadBand_;
    settings.coastSeconds = coast_;
    settings.ratePerSpeed = ratePerSpeed_;
    settings.scanSeconds = hooks_.scanSeconds ? hooks_.scanSeconds() : 0;
    if (learned_) {
        settings = learnedTurnSettings(*learned_, settings);
        settings.coastScale = coastScale_;
    }
    return settings;
}

bool SteeringControl::turnTo(double target, QString *why) {
    return beginLearnedFirst(
        [this, target] {
            return std::make_unique<TurnToHeading>(target, hooks_.limits(), learnedTurn());
        },
        why);
}

bool SteeringControl::turnBy(double degrees, QString *why) {
    // A relative turn needs a heading to start from: 20° from 350° becomes a turn to 10°.
    if (!heading_) {
        if (why)
            *why = QStringLiteral("not started: no reading yet");
        return false;
    }
    return turnTo(wrap360(*heading_ + degrees), why);
}

bool SteeringControl::driveSquare(double sideSeconds, bool turnRight, QString *why) {
    return beginLearnedFirst(
        [this, sideSeconds, turnRight] {
            auto square = std::make_unique<SquareDrive>(sideSeconds, turnRight, hooks_.limits(),
                                                        learnedTurn(), holdSettings());
            if (const std::optional<double> resting = restingHeading())
                square->setStart(*resting);
            return square;
        },
        why);
}

bool SteeringControl::calibrateByTurning(int turnSpeed, QString *why) {
    CalibrationTurnSettings settings;
    settings.turnSpeed = turnSpeed;
    settings.scanSeconds = hooks_.scanSeconds ? hooks_.scanSeconds() : 0.1;
    if (learned_)
        settings.lagSeconds = learned_->lagSeconds;
    if (learned_ && std::abs(learned_->motorDegrees) >= 0.5)
        settings.motorsNote =
            QStringLiteral("; the field moves with the wheels (%1% of it, %2° of heading at "
                           "the top turn speed, as learned): taken out of the samples")
                .arg(learned_->motorShare * 100, 0, 'f', 1)
                .arg(learned_->motorDegrees, 0, 'f', 1);
    else if (!learned_)
        settings.motorsNote = QStringLiteral("; whether the field moves with the wheels is not "
                                             "known until the robot is learned");
    return begin(std::make_unique<TurnCalibration>(hooks_.limits(), settings, hooks_.judge), why);
}

bool SteeringControl::motorTest(QString *why, const MotorTestSettings &settings) {
    // The lambda reads field_ at each call, so the test gets the field of the current reading.
    return begin(std::make_unique<MotorTest>(
                     hooks_.limits(), [this] { return field_; }, settings),
                 why);
}

bool SteeringControl::operatorDrove(Operator what) {
    int resting = 0; // readings at rest the target is the mean of
    const std::optional<double> after = holdTarget_ ? holdTarget_ : restingHeading(&resting);
    // Learning first turns the robot away from where it stood.
    if (!learned_)
        resting = 0;
    if (supervisor_.active())
        supervisor_.end(QStringLiteral("the drive pad was used"));
    if (what == Operator::Turn || what == Operator::Stop)
        holdTarget_.reset();
    if (!hold_ || (what != Operator::Go && what != Operator::Back))
        return false;
    const bool forward = what == Operator::Go;
    return beginLearnedFirst(
        [this, forward, after, resting] {
            HoldSettings settings = holdSettings(forward);
            // Kept from the readings at rest, the target is where the robot stands, as sure
            // as their mean.
            if (resting > 0 && learned_)
                settings.startSpread =
                    std::max(learned_->noiseDegrees, 0.1) / std::sqrt(double(resting));
            return std::make_unique<HeadingHold>(forward, after, hooks_.limits(), settings);
        },
        nullptr);
}

} // namespace steering
