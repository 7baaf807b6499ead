#include "robot_learner.h"

#include "heading_math.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace steering {

namespace {

Field meanOf(const std::vector<Field> &fields) {
    Field sum;
    for (const Field &f : fields) {
        sum.x += f.x;
        sum.y += f.y;
    }
    const double n = std::max<std::size_t>(1, fields.size());
    return {sum.x / n, sum.y / n};
}

// The turning phases share what is left of the turn: four steps and the search.
constexpr double kStepShare = 0.21;
// The least a phase is watched, so that a few readings fall into it even at a slow scan.
constexpr double kShortest = 0.3;

// The heading a turn from rest has made dt after its order, per degree a second of its
// steady rate: the wheels reach their speed with the lag tau, and the robot stands until
// their difference has reached the share held of it (the dead band).
double stepShape(double dt, double tau, double held) {
    if (dt <= 0)
        return 0;
    if (tau <= 0)
        return dt;
    const double start = held > 0 ? -tau * std::log(1 - held) : 0;
    if (dt <= start)
        return 0;
    return (dt - start) - tau * ((1 - held) - std::exp(-dt / tau));
}

struct StepFit {
    double tau = 0, held = 0, rate = 0, residual = 0;
    bool ok = false;
};

// The least-squares fit of a step's samples over the grids given for tau and held; the rate
// is fitted too unless given, and the heading at rest always.
template <typename Samples>
StepFit fitStep(const Samples &samples, double t0, const std::vector<double> &taus,
                const std::vector<double> &helds, std::optional<double> rate) {
    StepFit best;
    if (samples.size() < 3)
        return best;
    std::vector<double> g(samples.size());
    for (const double tau : taus)
        for (const double held : helds) {
            double mg = 0, mu = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                g[i] = stepShape(samples[i].t - t0, tau, held);
                mg += g[i];
                mu += samples[i].u;
            }
            mg /= samples.size();
            mu /= samples.size();
            double r = 0;
            if (rate) {
                r = *rate;
            } else {
                double sgg = 0, sgu = 0;
                for (std::size_t i = 0; i < samples.size(); ++i) {
                    sgg += (g[i] - mg) * (g[i] - mg);
                    sgu += (g[i] - mg) * (samples[i].u - mu);
                }
                if (sgg <= 0)
                    continue;
                r = sgu / sgg;
            }
            const double u0 = mu - r * mg;
            double residual = 0;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const double e = samples[i].u - u0 - r * g[i];
                residual += e * e;
            }
            if (!best.ok || residual < best.residual)
                best = {tau, held, r, residual, true};
        }
    return best;
}

std::vector<double> lagGrid() {
    std::vector<double> taus{0.0};
    for (double tau = 0.005; tau <= 2.0; tau *= 1.03)
        taus.push_back(tau);
    return taus;
}

std::vector<double> heldGrid() {
    std::vector<double> helds;
    for (int i = 0; i < 96; ++i)
        helds.push_back(i / 100.0);
    return helds;
}

std::vector<double> coarseHeldGrid() {
    std::vector<double> helds;
    for (int i = 0; i < 19; ++i)
        helds.push_back(i / 20.0);
    return helds;
}

} // namespace

RobotLearner::RobotLearner(const DriveLimits &limits,
                           std::function<std::optional<Field>()> fieldNow,
                           const LearnSettings &settings)
    : limits_(limits), fieldNow_(std::move(fieldNow)), settings_(settings) {
    const int top = std::max(1, limits.maxTurn);
    fast_ = std::clamp(limits.turnSpeed, 1, top);
    slow_ = std::max(1, (fast_ + 1) / 2);
}

void RobotLearner::enter(Phase phase, double t) {
    if (phase_ == Phase::Fast || phase_ == Phase::Slow || phase_ == Phase::Try)
        travel_ += std::abs(u_ - phaseU_);
    tail_.clear();
    for (const Sample &s : samples_)
        if (s.t >= t - 0.5)
            tail_.push_back(s);
    if (phase == Phase::Coast)
        coastField_.clear();
    phase_ = phase;
    phaseT_ = t;
    phaseU_ = u_;
    samples_.clear();
    samples_.push_back({t, u_, std::nullopt});
}

ModeStep RobotLearner::order(int left, int right) {
    ModeStep result;
    result.order = {left, right};
    return result;
}

ModeStep RobotLearner::finish(const QString &outcome, bool failed) {
    phase_ = Phase::Done;
    ModeStep result;
    result.finished = true;
    result.failed = failed;
    result.outcome = outcome;
    return result;
}

double RobotLearner::threshold() const {
    return std::max(1.5, 4 * noise_ + 0.5);
}

double RobotLearner::reference() const {
    if (tail_.empty())
        return phaseU_;
    double sum = 0;
    for (const Sample &s : tail_)
        sum += s.u;
    return sum / tail_.size();
}

bool RobotLearner::moved() const {
    return std::abs(u_ - reference()) >= threshold();
}

bool RobotLearner::still(double t) const {
    double lo = u_, hi = u_;
    int count = 0;
    for (const Sample &s : samples_)
        if (s.t >= t - 0.4) {
            lo = std::min(lo, s.u);
            hi = std::max(hi, s.u);
            ++count;
        }
    return count >= 2 && hi - lo <= threshold();
}

RobotLearner::Step RobotLearner::stepSoFar() const {
    Step step;
    step.t0 = phaseT_;
    step.samples = tail_;
    if (!step.samples.empty())
        step.samples.pop_back(); // the reading the order was given at is the phase's first
    step.samples.insert(step.samples.end(), samples_.begin(), samples_.end());
    return step;
}

RobotLearner::Line RobotLearner::fit(double t0) const {
    std::vector<Sample> used;
    for (const Sample &s : samples_)
        if (s.t >= t0)
            used.push_back(s);
    if (used.size() < 3 && samples_.size() >= 3)
        used.assign(samples_.end() - 3, samples_.end());
    Line line;
    if (used.size() < 2)
        return line;
    double mt = 0, mu = 0;
    for (const Sample &s : used) {
        mt += s.t;
        mu += s.u;
    }
    mt /= used.size();
    mu /= used.size();
    double stt = 0, stu = 0;
    for (const Sample &s : used) {
        stt += (s.t - mt) * (s.t - mt);
        stu += (s.t - mt) * (s.u - mu);
    }
    if (stt <= 0)
        return line;
    line.rate = stu / stt;
    line.at = mu - line.rate * mt; // u at t = 0
    line.ok = true;
    return line;
}

void RobotLearner::fieldSample(std::vector<Field> &into) {
    if (const std::optional<Field> f = fieldNow_ ? fieldNow_() : std::nullopt)
        into.push_back(*f);
}

void RobotLearner::endStep(double t) {
    const int speed = phase_ == Phase::Fast ? fast_ : slow_;
    const Line line = fit(phaseT_ + 2.5 * lag_);
    (void)t;
    const double rate = line.ok ? line.rate : 0;
    rateBefore_ = rate;
    // A speed inside the dead band stops the robot even while it turns: no rate to keep.
    if (line.ok && rate * direction_ > threshold())
        rates_.push_back({direction_ * speed, std::abs(rate) / (2.0 * speed)});
    if (phase_ == Phase::Fast && fastFromRest_) {
        Step step = stepSoFar();
        step.speed = direction_ * fast_;
        // The band and the lag together, for how long the phases after wait for the lag.
        const StepFit f = fitStep(step.samples, step.t0, lagGrid(), coarseHeldGrid(), std::nullopt);
        if (f.ok) {
            lag_ = std::clamp(f.tau, 0.02, 2.0);
            if (bandGuess_ < 0)
                bandGuess_ = f.held * 2 * fast_;
        }
        steps_.push_back(std::move(step));
    }
}

void RobotLearner::endCoast() {
    double sum = 0;
    int count = 0;
    for (const Sample &s : samples_)
        if (s.t >= samples_.back().t - 0.4) {
            sum += s.u;
            ++count;
        }
    const double rest = count > 0 ? sum / count : u_;
    if (std::abs(rateBefore_) > threshold()) {
        const double ran = (rest - stopU_) * (rateBefore_ > 0 ? 1 : -1);
        coastDegrees_.push_back(ran);
        coastSeconds_.push_back(std::max(0.0, ran) / std::abs(rateBefore_));
    }
}

ModeStep RobotLearner::step(double heading, double t) {
    if (!started_) {
        started_ = true;
        startT_ = t;
        lastHeading_ = heading;
        enter(Phase::Rest, t);
        return order(0, 0);
    }
    u_ += wrap180(heading - lastHeading_);
    lastHeading_ = heading;
    samples_.push_back({t, u_, fieldNow_ ? fieldNow_() : std::nullopt});
    const double elapsed = t - phaseT_;
    if (t - startT_ > settings_.timeLimitSeconds)
        return finish(QStringLiteral("learning took longer than %1 s; nothing learned")
                          .arg(settings_.timeLimitSeconds, 0, 'f', 0),
                      true);
    const double turned = std::abs(u_ - phaseU_);
    const double stepBudget = settings_.maxTurnDegrees * kStepShare;
    const int d = direction_;

    switch (phase_) {
    case Phase::Rest:
        fieldSample(restField_);
        if (elapsed < settings_.restSeconds || samples_.size() < 4)
            return order(0, 0);
        {
            double mean = 0;
            for (const Sample &s : samples_)
                mean += s.u;
            mean /= samples_.size();
            double squares = 0;
            for (const Sample &s : samples_)
                squares += (s.u - mean) * (s.u - mean);
            noise_ = std::sqrt(squares / (samples_.size() - 1));
        }
        enter(Phase::Fast, t);
        return order(d * fast_, -d * fast_);

    case Phase::Fast:
        if (!moved()) {
            if (elapsed < 1.5)
                return order(d * fast_, -d * fast_);
            if (fast_ >= std::max(1, limits_.maxTurn))
                return finish(QStringLiteral("the robot did not turn at turn speed %1, the top "
                                             "of the speed panel's turn range (wheels stuck, "
                                             "or lifted?)")
                                  .arg(fast_),
                              true);
            ++fast_; // below the dead band: the step starts again one faster
            slow_ = std::max(1, (fast_ + 1) / 2);
            fastFromRest_ = false; // the wheels already turn: no step from rest
            enter(Phase::Fast, t);
            return order(d * fast_, -d * fast_);
        }
        if (fastOnset_ < 0 && d > 0)
            fastOnset_ = elapsed;
        if (elapsed >= 0.6 && t >= nextFitT_) {
            // The lag in use follows the step as it goes, for how long to watch it; the
            // band and the lag together, on a coarse grid of the band.
            nextFitT_ = t + 0.2;
            const Step step = stepSoFar();
            const StepFit f = fitStep(step.samples, step.t0, lagGrid(), {0.0}, std::nullopt);
            if (f.ok)
                lag_ = std::clamp(f.tau, 0.02, 2.0);
        }
        if ((elapsed >= std::min(2.5, 3.5 * lag_ + 0.5) || turned >= stepBudget) &&
            elapsed >= 0.8) {
            endStep(t);
            if (slow_ < fast_) {
                enter(Phase::Slow, t);
                return order(d * slow_, -d * slow_);
            }
            stopU_ = u_;
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        return order(d * fast_, -d * fast_);

    case Phase::Slow:
        if ((elapsed >= std::min(1.6, 2 * lag_ + 0.4) || turned >= stepBudget * 0.6) &&
            elapsed >= kShortest) {
            endStep(t);
            stopU_ = u_;
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        return order(d * slow_, -d * slow_);

    case Phase::Coast:
        if (const std::optional<Field> f = fieldNow_ ? fieldNow_() : std::nullopt)
            coastField_.push_back({t, *f});
        if (!((elapsed >= std::max(kShortest, 2.5 * lag_) && still(t)) || elapsed >= 2.5))
            return order(0, 0);
        endCoast();
        rateBefore_ = 0;
        return next(t);

    case Phase::Try: {
        const double hold = std::min(1.5, 2.5 * lag_ + 0.4);
        if (detectedT_ < 0 && moved())
            detectedT_ = t;
        if (detectedT_ >= 0) {
            // A few readings more of the turn, for the fit of when it began.
            if (t - detectedT_ < 0.3 && samples_.size() < 60)
                return order(d * trySpeed_, -d * trySpeed_);
            if (movedAt_ == 0 || trySpeed_ <= movedAt_) {
                movedAt_ = trySpeed_;
                movedAfter_ = detectedT_ - phaseT_;
                startStep_ = stepSoFar();
                startStep_->speed = trySpeed_;
            }
            detectedT_ = -1;
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        if (elapsed < hold)
            return order(d * trySpeed_, -d * trySpeed_);
        failedBelow_ = std::max(failedBelow_, trySpeed_);
        enter(Phase::TryRest, t);
        return order(0, 0);
    }

    case Phase::TryRest:
        if (elapsed < std::min(1.0, 1.5 * lag_ + 0.2))
            return order(0, 0);
        return next(t);

    case Phase::MotorRun:
    case Phase::MotorRest: {
        // Forward, then straight on to back, then at rest: each measured once its lag is
        // over, the change of direction taking the longest.
        const bool run = phase_ == Phase::MotorRun;
        const double settle = (run && motorStep_ == 1 ? 3.5 : 2.5) * lag_;
        const double hold = std::clamp(settle, kShortest, 1.4) + 0.5;
        std::vector<Field> &into = run ? runField_[motorStep_] : afterField_[0];
        if (elapsed >= hold - 0.5)
            fieldSample(into);
        const int speed = run ? (motorStep_ == 0 ? fast_ : -fast_) : 0;
        if (elapsed < hold || into.empty())
            return order(speed, speed);
        if (run && motorStep_ == 0) {
            motorStep_ = 1;
            enter(Phase::MotorRun, t);
            return order(-fast_, -fast_);
        }
        if (run) {
            enter(Phase::MotorRest, t);
            return order(0, 0);
        }
        finalise(t);
        done_ = true;
        return finish(
            QStringLiteral("learned in %1 s and %2 turns: %3°/s per unit of wheel-speed "
                           "difference, lag %4 s, starts at turn speed %5 held %6 s, coasts "
                           "%7°, noise %8°, motors shift the field %9% (%10°)")
                .arg(learned_.seconds, 0, 'f', 1)
                .arg(learned_.turns, 0, 'f', 2)
                .arg(learned_.ratePerUnit, 0, 'f', 2)
                .arg(learned_.lagSeconds, 0, 'f', 2)
                .arg(learned_.startSpeed)
                .arg(learned_.startSeconds, 0, 'f', 2)
                .arg(learned_.coastDegrees, 0, 'f', 1)
                .arg(learned_.noiseDegrees, 0, 'f', 1)
                .arg(learned_.motorShare * 100, 0, 'f', 1)
                .arg(learned_.motorDegrees, 0, 'f', 1),
            false);
    }

    case Phase::Done:
        break;
    }
    return order(0, 0);
}

ModeStep RobotLearner::next(double t) {
    const double left = settings_.timeLimitSeconds - (t - startT_);
    if (direction_ > 0 && !searched_) {
        // The search for the start speed, from rest each time: a speed at or above
        // movedAt_ moves the robot, one at or below failedBelow_ did not.
        if (movedAt_ == 0) {
            movedAt_ = fast_;
            movedAfter_ = std::max(0.0, fastOnset_);
            // The guess: the band the step at the top speed showed.
            double guess = fast_ - 1;
            if (bandGuess_ >= 0)
                guess = std::floor(bandGuess_ / 2) + 1;
            trySpeed_ = std::clamp(static_cast<int>(guess), 1, std::max(1, fast_ - 1));
        } else if (phase_ == Phase::TryRest) {
            trySpeed_ = failedBelow_ + 1;
        } else {
            trySpeed_ = movedAt_ - 1;
        }
        // Leave time for the left pass and the motors.
        if (movedAt_ - failedBelow_ > 1 && trySpeed_ >= 1 && trySpeed_ < movedAt_ && left > 9) {
            detectedT_ = -1;
            enter(Phase::Try, t);
            return order(trySpeed_, -trySpeed_);
        }
        searched_ = true;
    }
    if (direction_ > 0) {
        direction_ = -1;
        fastFromRest_ = true;
        slow_ = std::max(slow_, std::min(fast_, movedAt_));
        enter(Phase::Fast, t);
        return order(-fast_, fast_);
    }
    // The field at rest before the wheels run: the end of the coast just waited out.
    beforeField_.clear();
    for (const auto &[when, field] : coastField_)
        if (when >= t - 0.5)
            beforeField_.push_back(field);
    enter(Phase::MotorRun, t);
    return order(fast_, fast_);
}

void RobotLearner::finalise(double t) {
    LearnedRobot &l = learned_;
    // The motors first: their field bends the bearing while the wheels turn, and the steps
    // are read without it.
    const Field rest = meanOf(restField_);
    const double size = std::hypot(rest.x, rest.y);
    double worst = 0, degrees = 0;
    Field per[2];
    // Against the field at rest before and after, the robot having rolled forward and back.
    std::vector<Field> still = beforeField_;
    still.insert(still.end(), afterField_[0].begin(), afterField_[0].end());
    const Field after = meanOf(still);
    for (int k = 0; k < 2; ++k) {
        const Field run = meanOf(runField_[k]);
        const Field shift{run.x - after.x, run.y - after.y};
        per[k] = {shift.x / fast_, shift.y / fast_};
        const double share = size > 0 ? std::hypot(shift.x, shift.y) / size : 0;
        if (share >= worst) {
            worst = share;
            degrees = wrap180(MotorTest::bearingOf(run) - MotorTest::bearingOf(after));
        }
    }
    l.motorShare = worst;
    l.motorDegrees = degrees;
    l.motorForwardX = per[0].x;
    l.motorForwardY = per[0].y;
    l.motorBackX = per[1].x;
    l.motorBackY = per[1].y;
    const MotorField motors{per[0], per[1]};
    // A step's headings without the motors' field, the wheels reaching their speed with lag.
    const auto withoutMotors = [&motors](const Step &step, double lag) {
        Step out = step;
        const Field full = motors.shift(step.speed, -step.speed);
        for (Sample &s : out.samples) {
            const double dt = s.t - step.t0;
            if (!s.field || dt <= 0)
                continue;
            const double ramp = lag > 0 ? 1 - std::exp(-dt / lag) : 1;
            const Field f{s.field->x - full.x * ramp, s.field->y - full.y * ramp};
            s.u += wrap180(MotorTest::bearingOf(f) - MotorTest::bearingOf(*s.field));
        }
        return out;
    };

    l.rates = rates_;
    // The faster steps turn further over their readings: their rates weigh more.
    double sum = 0, weights = 0;
    for (const LearnedRobot::Rate &r : rates_) {
        sum += r.perUnit * r.speed * r.speed;
        weights += r.speed * r.speed;
    }
    l.ratePerUnit = weights > 0 ? sum / weights : 0;
    l.startSpeed = std::max(1, movedAt_);
    // The lag and the dead band together: a step from rest turns nothing until the wheels'
    // difference reaches the band. The steps at the top speed tell the lag, given the band;
    // the try that started the robot tells the band, given the lag and the rate.
    double lag = lag_;
    double band = std::max(0.0, bandGuess_);
    const std::vector<double> taus = lagGrid(), helds = heldGrid();
    for (int i = 0; i < 3; ++i) {
        double lags = 0;
        int count = 0;
        for (const Step &raw : steps_) {
            const Step step = withoutMotors(raw, lag);
            const double held = std::min(0.95, band / (2.0 * fast_));
            const StepFit f = fitStep(step.samples, step.t0, taus, {held}, std::nullopt);
            if (f.ok) {
                lags += f.tau;
                ++count;
            }
        }
        if (count > 0)
            lag = lags / count;
        if (startStep_ && l.ratePerUnit > 0) {
            const Step step = withoutMotors(*startStep_, lag);
            const double s = step.speed;
            const StepFit f = fitStep(step.samples, step.t0, {lag}, helds, 2 * s * l.ratePerUnit);
            if (f.ok)
                band = f.held * 2 * s;
        } else if (!steps_.empty() && l.ratePerUnit > 0) {
            // No slower speed started it: the step at the top speed tells the band.
            const Step step = withoutMotors(steps_.front(), lag);
            const StepFit f =
                fitStep(step.samples, step.t0, {lag}, helds, 2.0 * fast_ * l.ratePerUnit);
            if (f.ok)
                band = f.held * 2 * fast_;
        }
        band = std::clamp(band, 2.0 * failedBelow_, 2.0 * l.startSpeed);
    }
    l.lagSeconds = lag;
    l.deadBand = band;
    const double x = band / (2.0 * l.startSpeed);
    l.startSeconds = x > 0 && x < 1 ? -lag * std::log(1 - x) : 0;
    const auto mean = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    l.coastDegrees = mean(coastDegrees_);
    l.coastSeconds = mean(coastSeconds_);
    l.noiseDegrees = noise_;
    l.seconds = t - startT_;
    l.turns = travel_ / 360;
}

QString RobotLearner::stateText() const {
    QString doing;
    const QString way = direction_ > 0 ? QStringLiteral("right") : QStringLiteral("left");
    switch (phase_) {
    case Phase::Rest:
        doing = QStringLiteral("at rest: the heading's noise");
        break;
    case Phase::Fast:
        doing = QStringLiteral("turning %1 at speed %2: rate and lag").arg(way).arg(fast_);
        break;
    case Phase::Slow:
        doing = QStringLiteral("turning %1 at speed %2: rate").arg(way).arg(slow_);
        break;
    case Phase::Coast:
    case Phase::TryRest:
        doing = QStringLiteral("stopped: how far it runs on");
        break;
    case Phase::Try:
        doing = QStringLiteral("does turn speed %1 start it?").arg(trySpeed_);
        break;
    case Phase::MotorRun:
    case Phase::MotorRest:
        doing = QStringLiteral("the motors' field, wheels %1")
                    .arg(phase_ == Phase::MotorRest ? QStringLiteral("at rest")
                         : motorStep_ == 0          ? QStringLiteral("forward")
                                                    : QStringLiteral("back"));
        break;
    case Phase::Done:
        doing = QStringLiteral("done");
        break;
    }
    return QStringLiteral("learning the robot: %1").arg(doing);
}

} // namespace steering
