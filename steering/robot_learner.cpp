#include "robot_learner.h"

#include "ellipse_fit.h"
#include "heading_math.h"
#include "motor_shift.h"

#include <algorithm>
#include <array>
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
// The least arc of the turn, in degrees of bearing, that fixes the field's ellipse.
constexpr double kEllipseArc = 180;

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
// is fitted too unless given, and the heading at rest always. Curved, the heading may also
// bend with the square of the turn: a bearing not yet calibrated runs faster or slower
// along the arc, and this takes the first of it out of the lag.
template <typename Samples>
StepFit fitStep(const Samples &samples, double t0, const std::vector<double> &taus,
                const std::vector<double> &helds, std::optional<double> rate, bool curved = false) {
    StepFit best;
    if (samples.size() < (curved ? 4u : 3u))
        return best;
    const std::size_t n = samples.size();
    std::vector<double> g(n);
    for (const double tau : taus)
        for (const double held : helds) {
            double mg = 0, mu = 0, mq = 0;
            for (std::size_t i = 0; i < n; ++i) {
                g[i] = stepShape(samples[i].t - t0, tau, held);
                mg += g[i];
                mq += g[i] * g[i];
                mu += samples[i].u;
            }
            mg /= n;
            mu /= n;
            mq /= n;
            double r = 0, c = 0;
            if (rate) {
                r = *rate;
            } else if (curved) {
                double sgg = 0, sgq = 0, sqq = 0, sgu = 0, squ = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    const double a = g[i] - mg, b = g[i] * g[i] - mq, e = samples[i].u - mu;
                    sgg += a * a;
                    sgq += a * b;
                    sqq += b * b;
                    sgu += a * e;
                    squ += b * e;
                }
                const double det = sgg * sqq - sgq * sgq;
                if (!(det > 0))
                    continue;
                r = (sqq * sgu - sgq * squ) / det;
                c = (sgg * squ - sgq * sgu) / det;
            } else {
                double sgg = 0, sgu = 0;
                for (std::size_t i = 0; i < n; ++i) {
                    sgg += (g[i] - mg) * (g[i] - mg);
                    sgu += (g[i] - mg) * (samples[i].u - mu);
                }
                if (sgg <= 0)
                    continue;
                r = sgu / sgg;
            }
            const double u0 = mu - r * mg - c * mq;
            double residual = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double e = samples[i].u - u0 - r * g[i] - c * g[i] * g[i];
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
    // Every phase's turning counts, the runs on after a stop and a wheel bias's included.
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
    samples_.push_back({t, u_, std::nullopt, readings_.empty() ? 0 : readings_.size() - 1});
}

double RobotLearner::scanSeconds() const {
    return readings_.size() < 2
               ? 0.1
               : (readings_.back().t - readings_.front().t) / (readings_.size() - 1);
}

double RobotLearner::pushSeconds(int speed) const {
    return std::max(kShortest,
                    DriveWatch(settings_.motion).frozenSeconds(speed) - scanSeconds() - 0.05);
}

double RobotLearner::spare() const {
    return settings_.maxTurnDegrees - travel_;
}

ModeStep RobotLearner::order(int left, int right) {
    ModeStep result;
    result.order = {left, right};
    lastOrder_ = result.order;
    if (!readings_.empty())
        readings_.back().order = result.order;
    return result;
}

ModeStep RobotLearner::finish(const QString &outcome, bool failed) {
    phase_ = Phase::Done;
    lastOrder_ = {};
    if (!readings_.empty())
        readings_.back().order = {};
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
    return fitLine(samples_, t0);
}

RobotLearner::Line RobotLearner::fitLine(const std::vector<Sample> &samples, double t0) {
    std::vector<Sample> used;
    for (const Sample &s : samples)
        if (s.t >= t0)
            used.push_back(s);
    if (used.size() < 3 && samples.size() >= 3)
        used.assign(samples.end() - 3, samples.end());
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
    const int speed = phase_ == Phase::Fast ? fast_ : phase_ == Phase::Sweep ? sweepSpeed_ : slow_;
    // The sweep goes on at the step's speed unless it had to be faster.
    const double from =
        phase_ == Phase::Sweep && sweepSpeed_ == fast_ ? phaseT_ : phaseT_ + 2.5 * lag_;
    const Line line = fit(from);
    (void)t;
    const double rate = line.ok ? line.rate : 0;
    rateBefore_ = rate;
    // The rates are read in finalise(), off the field's heading.
    rateWindows_.push_back({samples_, from, direction_ * speed, phaseT_, from > phaseT_});
    if (phase_ == Phase::Sweep)
        return;
    if (phase_ == Phase::Fast && fastFromRest_) {
        Step step = stepSoFar();
        step.speed = direction_ * fast_;
        // The band and the lag together, for how long the phases after wait for the lag.
        const StepFit f =
            fitStep(step.samples, step.t0, lagGrid(), coarseHeldGrid(), std::nullopt, true);
        if (f.ok) {
            // The first step's lag times the phases after; the left one's is read in finalise().
            if (steps_.empty())
                lag_ = std::clamp(f.tau, 0.02, 2.0);
            if (bandGuess_ < 0)
                bandGuess_ = f.held * 2 * fast_;
        }
        if (steps_.empty()) {
            std::vector<double> u;
            for (const Reading &r : readings_)
                u.push_back(r.u);
            if (const std::optional<LagAndBand> both = fitLagAndBand(u, readings_.size())) {
                lag_ = std::clamp(both->lag, 0.02, 2.0);
                bandGuess_ = both->band;
            }
        }
        steps_.push_back(std::move(step));
    }
}

void RobotLearner::endCoast() {
    if (std::abs(rateBefore_) > threshold())
        coastWindows_.push_back({samples_, samples_.front(), rateBefore_});
}

ModeStep RobotLearner::step(double heading, double t) {
    const std::optional<Field> field = fieldNow_ ? fieldNow_() : std::nullopt;
    if (!started_) {
        started_ = true;
        startT_ = t;
        lastHeading_ = heading;
        readings_.push_back({t, 0, field, {}, Phase::Rest});
        enter(Phase::Rest, t);
        return order(0, 0);
    }
    u_ += wrap180(heading - lastHeading_);
    lastHeading_ = heading;
    readings_.push_back({t, u_, field, lastOrder_, phase_});
    samples_.push_back({t, u_, field, readings_.size() - 1});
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

    case Phase::Fast: {
        if (!moved()) {
            if (elapsed < std::min(1.5, pushSeconds(fast_)))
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
            const StepFit f = fitStep(step.samples, step.t0, lagGrid(), {0.0}, std::nullopt, true);
            if (f.ok && steps_.empty())
                lag_ = std::clamp(f.tau, 0.02, 2.0);
        }
        const bool sweeping = d > 0 && !sweepDone_;
        // The left step is only one of the lag fit's windows: shorter.
        if ((elapsed >=
                 (d > 0 ? std::min(2.5, 3.5 * lag_ + 0.5) : std::min(1.5, 2.5 * lag_ + 0.5)) ||
             turned >= (sweeping ? stepBudget : std::min(stepBudget, 0.45 * spare()))) &&
            elapsed >= (d > 0 ? 0.8 : 0.5)) {
            endStep(t);
            if (sweeping) {
                // On over more of the turn, for the field's ellipse: faster if at this
                // speed it would take too long.
                sweepDone_ = true;
                const Line line = fit(phaseT_ + 2.5 * lag_);
                const double need =
                    settings_.maxTurnDegrees * settings_.sweepShare - std::abs(u_ - startU_);
                sweepSpeed_ = fast_;
                if (line.ok)
                    perSpeed_ = std::abs(line.rate) / fast_;
                if (line.ok && std::abs(line.rate) > 0 && need > 0) {
                    const double perSpeed = perSpeed_;
                    const int wanted =
                        static_cast<int>(std::ceil(need / (perSpeed * settings_.sweepSeconds)));
                    sweepSpeed_ = std::clamp(wanted, fast_, std::max(fast_, limits_.maxTurn));
                }
                if (need > 0) {
                    sweepStartT_ = t;
                    enter(Phase::Sweep, t);
                    return order(d * sweepSpeed_, -d * sweepSpeed_);
                }
            }
            if (slow_ < fast_) {
                enter(Phase::Slow, t);
                return order(d * slow_, -d * slow_);
            }
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        return order(d * fast_, -d * fast_);
    }

    case Phase::Sweep: {
        const double swept = std::abs(u_ - startU_);
        // Ended at the reading before the one that would be past the share.
        const double perReading = perSpeed_ * sweepSpeed_ * scanSeconds();
        const double share = settings_.maxTurnDegrees * settings_.sweepShare;
        const double sweptFor = t - sweepStartT_;
        if (swept + perReading / 2 >= share || sweptFor >= settings_.sweepSeconds) {
            endStep(t);
            // A fast robot turns too far in the shortest step down: it goes straight to "s".
            const double stepDown =
                perSpeed_ * (slow_ * (kShortest + 0.2) + (sweepSpeed_ - slow_) * lag_);
            if (slow_ < sweepSpeed_ && stepDown <= 0.2 * spare()) {
                enter(Phase::Slow, t);
                return order(d * slow_, -d * slow_);
            }
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        // Too slow for the share in the time left (the first step's rate, read off a bearing
        // not yet calibrated, may have promised more): faster, within the turn range.
        if (sweepSpeed_ < limits_.maxTurn && elapsed >= 2.5 * lag_ + 0.4) {
            const Line line = fit(phaseT_ + (sweepSpeed_ == fast_ ? 0 : 2.5 * lag_));
            const double per = line.ok ? std::abs(line.rate) / sweepSpeed_ : 0;
            const double timeLeft = std::max(0.5, settings_.sweepSeconds - sweptFor);
            if (per > 0 && share - swept > 1.05 * per * sweepSpeed_ * timeLeft) {
                const int wanted =
                    std::clamp(static_cast<int>(std::ceil((share - swept) / (per * timeLeft))),
                               sweepSpeed_ + 1, limits_.maxTurn);
                endStep(t);
                sweepSpeed_ = wanted;
                enter(Phase::Sweep, t);
                return order(d * sweepSpeed_, -d * sweepSpeed_);
            }
        }
        return order(d * sweepSpeed_, -d * sweepSpeed_);
    }

    case Phase::Slow:
        // A slow speed inside the dead band stops the robot: over once it stands (before the
        // watch would call the compass stuck).
        if ((elapsed >= std::min(1.6, 2 * lag_ + 0.4) ||
             turned >= std::min(stepBudget * 0.6, 0.3 * spare()) ||
             (elapsed >= kShortest + 0.3 && still(t))) &&
            elapsed >= kShortest) {
            endStep(t);
            enter(Phase::Coast, t);
            return order(0, 0);
        }
        return order(d * slow_, -d * slow_);

    case Phase::Coast: {
        if (const std::optional<Field> f = fieldNow_ ? fieldNow_() : std::nullopt)
            coastField_.push_back({t, *f});
        // Before the motors' runs, a few readings at rest once the wheels have stopped: the
        // field they are measured against.
        const double least = direction_ < 0 && searched_ ? 3 * lag_ + 0.1 + 3 * scanSeconds()
                                                         : std::max(kShortest, 2.5 * lag_);
        if (!((elapsed >= least && still(t)) || elapsed >= std::max(2.5, least)))
            return order(0, 0);
        if (coastWindows_.empty() && direction_ > 0) {
            // The start, the step down and the stop tell the lag better than the start alone,
            // read off the field once the sweep has fixed its ellipse.
            std::vector<double> u = headingsOffTheField(MotorField{});
            if (u.empty())
                for (const Reading &r : readings_)
                    u.push_back(r.u);
            if (const std::optional<LagAndBand> both = fitLagAndBand(u, readings_.size())) {
                lag_ = std::clamp(both->lag, 0.02, 2.0);
                bandGuess_ = both->band;
            }
        }
        endCoast();
        rateBefore_ = 0;
        return next(t);
    }

    case Phase::Try: {
        // Held long enough for the turn that the first step's rate expects at this speed to
        // show past the threshold; within the time the supervisor's watch gives a turn that
        // does not move the bearing.
        double hold = std::min(1.5, 2.5 * lag_ + 0.4);
        if (perSpeed_ > 0)
            hold = std::max(hold, 3 * lag_ + 1.5 * threshold() / (perSpeed_ * trySpeed_));
        hold = std::min({hold, 2.0, pushSeconds(trySpeed_)});
        if (detectedT_ < 0 && moved()) {
            detectedT_ = t;
            detectedU_ = u_;
        }
        if (detectedT_ >= 0) {
            // A few readings more of the turn, for the fit of when it began, and to see that
            // it goes on: a motors' field or a reading's noise moves the bearing only once.
            const bool far = std::abs(u_ - reference()) >= 3 * threshold();
            if (t - detectedT_ < 0.3 && !far && samples_.size() < 60 &&
                elapsed < pushSeconds(trySpeed_))
                return order(d * trySpeed_, -d * trySpeed_);
            if (!far && (u_ - detectedU_) * d < 0.5 * threshold()) {
                detectedT_ = -1;
                if (elapsed < hold)
                    return order(d * trySpeed_, -d * trySpeed_);
                failedBelow_ = std::max(failedBelow_, trySpeed_);
                enter(Phase::TryRest, t);
                return order(0, 0);
            }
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
        const double hold = motorHold(run ? motorStep_ : 2);
        std::vector<Field> &into = run ? runField_[motorStep_] : afterField_[0];
        if (elapsed >= hold - 0.5)
            fieldSample(into);
        const int speed = run ? (motorStep_ == 0 ? motorSpeed_ : -motorSpeed_) : 0;
        if (elapsed < hold || into.empty())
            return order(speed, speed);
        if (run && motorStep_ == 0) {
            motorStep_ = 1;
            enter(Phase::MotorRun, t);
            return order(-motorSpeed_, -motorSpeed_);
        }
        if (run) {
            enter(Phase::MotorRest, t);
            return order(0, 0);
        }
        return learnedAll(t, true);
    }

    case Phase::Done:
        break;
    }
    return order(0, 0);
}

double RobotLearner::motorHold(int step) const {
    // The fit follows the wheels as they speed up and slow down: a little past the lag is
    // enough; the change of direction takes the longest, and the rest after has a few
    // readings of the field at rest.
    switch (step) {
    case 0:
        return std::clamp(1.5 * lag_, kShortest, 1.0) + 0.5;
    case 1:
        return std::clamp(2.5 * lag_, kShortest, 1.2) + 0.5;
    default:
        return std::max(std::clamp(2.5 * lag_, kShortest, 1.4) + 0.5,
                        3 * lag_ + 0.1 + 4 * scanSeconds());
    }
}

ModeStep RobotLearner::learnedAll(double t, bool motors) {
    finalise(t);
    done_ = true;
    return finish(QStringLiteral("learned in %1 s and %2 turns: %3°/s per unit of wheel-speed "
                                 "difference, lag %4 s, starts at turn speed %5 held %6 s, coasts "
                                 "%7°, noise %8°, %9")
                      .arg(learned_.seconds, 0, 'f', 1)
                      .arg(learned_.turns, 0, 'f', 2)
                      .arg(learned_.ratePerUnit, 0, 'f', 2)
                      .arg(learned_.lagSeconds, 0, 'f', 2)
                      .arg(learned_.startSpeed)
                      .arg(learned_.startSeconds, 0, 'f', 2)
                      .arg(learned_.coastDegrees, 0, 'f', 1)
                      .arg(learned_.noiseDegrees, 0, 'f', 1)
                      .arg(motors ? QStringLiteral("motors shift the field %1% (%2°)")
                                        .arg(learned_.motorShare * 100, 0, 'f', 1)
                                        .arg(learned_.motorDegrees, 0, 'f', 1)
                                  : QStringLiteral("the motors' field not measured (no time left "
                                                   "for the wheels to run forward and back)")),
                  false);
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
        if (movedAt_ - failedBelow_ > 1 && trySpeed_ >= 1 && trySpeed_ < movedAt_ &&
            left > 6 + 8 * lag_) {
            detectedT_ = -1;
            enter(Phase::Try, t);
            return order(trySpeed_, -trySpeed_);
        }
        searched_ = true;
    }
    if (direction_ > 0) {
        direction_ = -1;
        fastFromRest_ = true;
        motorSpeed_ = fast_; // the motors run at the turn speed of the right pass
        // A fast robot steps to the left slower, so that the step's shortest time turns
        // within what is left of the turn.
        double perSpeed = 0;
        for (const RateWindow &w : rateWindows_)
            if (w.speed == fast_) {
                const Line line = fitLine(w.samples, w.from);
                if (line.ok)
                    perSpeed = std::abs(line.rate) / fast_;
            }
        if (perSpeed > 0) {
            const int fits = static_cast<int>(std::floor(0.4 * spare() / (perSpeed * 0.8)));
            fast_ = std::clamp(fits, std::min(fast_, std::max(1, movedAt_)), fast_);
        }
        slow_ = std::max(std::max(1, (fast_ + 1) / 2), std::min(fast_, movedAt_));
        enter(Phase::Fast, t);
        return order(-fast_, fast_);
    }
    // The field at rest before the wheels run: the end of the coast just waited out.
    beforeField_.clear();
    for (const auto &[when, field] : coastField_)
        if (when >= t - 0.5)
            beforeField_.push_back(field);
    // A robot that took long over the turning leaves its motors unmeasured rather than
    // nothing learned.
    if (left < motorHold(0) + motorHold(1) + motorHold(2) + 0.5)
        return learnedAll(t, false);
    motorFrom_ = readings_.size() - 1;
    enter(Phase::MotorRun, t);
    return order(motorSpeed_, motorSpeed_);
}

namespace {

// Solves the n x n system a x = b in place by Gaussian elimination with pivoting; false
// when it is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> a, std::array<double, N> &b) {
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < N; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        if (!(std::abs(a[pivot][c]) > 1e-12))
            return false;
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (std::size_t r = 0; r < N; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c] / a[c][c];
            for (std::size_t k = c; k < N; ++k)
                a[r][k] -= f * a[c][k];
            b[r] -= f * b[c];
        }
    }
    for (std::size_t c = 0; c < N; ++c)
        b[c] /= a[c][c];
    return true;
}

} // namespace

MotorField RobotLearner::motorsFromTheRuns(std::optional<calib::Ellipse> ellipse,
                                           double *turn) const {
    if (turn)
        *turn = 0;
    // In the circle the field's ellipse maps to, where a turn of the robot turns the field.
    const calib::Matrix2 toCircle = ellipse ? ellipse->toCircle() : calib::Matrix2{};
    const calib::Point centre = ellipse ? ellipse->centre : calib::Point{};
    const auto circled = [&](const Field &f) {
        const calib::Point p = toCircle.apply({f.x - centre.x, f.y - centre.y});
        return Field{p.x, p.y};
    };
    if (motorFrom_ == 0 || motorFrom_ >= readings_.size())
        return {};
    // The wheels' mean speed w, lagging behind the orders, and its integral W, at each
    // reading: at rest before the runs (the wheels stopped for three lags), while the wheels
    // run forward and back, and at rest after them.
    struct Point {
        Field q;
        double forward, back, integral;
    };
    std::vector<Point> points;
    const double tau = std::max(0.0, lag_);
    double stoppedAt = readings_[motorFrom_].t;
    for (std::size_t i = motorFrom_; i-- > 0;) {
        if (readings_[i].order != DriveOrder{})
            break;
        stoppedAt = readings_[i].t;
    }
    for (std::size_t i = motorFrom_ + 1; i-- > 0;) {
        const Reading &r = readings_[i];
        if (r.t < stoppedAt + 3 * tau + 0.1 || r.phase == Phase::MotorRun)
            break;
        if (r.field)
            points.push_back({circled(*r.field), 0, 0, 0});
    }
    double w = 0, integral = 0, target = 0;
    double last = readings_[motorFrom_].t;
    for (std::size_t i = motorFrom_; i < readings_.size(); ++i) {
        const Reading &r = readings_[i];
        const double dt = r.t - last;
        if (dt > 0) {
            const double keep = tau > 0 ? std::exp(-dt / tau) : 0;
            integral += target * dt + (w - target) * tau * (1 - keep);
            w = target + (w - target) * keep;
        }
        last = r.t;
        if (i > motorFrom_ && r.field)
            points.push_back({circled(*r.field), std::max(0.0, w), std::max(0.0, -w), integral});
        target = (r.order.left + r.order.right) / 2.0;
    }
    if (points.size() < 6)
        return {};
    // A wheel bias turns the robot at k degrees a second per unit of w: the field at rest
    // turns by k W and stays turned; the motors' field comes and goes with w. For each k the
    // field at rest and the motors' field forward and back are a least-squares fit; the k
    // that leaves the least is kept.
    struct Fit {
        Field forward, back;
        double residual = -1;
        std::array<std::array<double, 6>, 6> normal{};
    };
    const auto fitFor = [&](double k) {
        // Unknowns: the field at rest (x, y), forward (x, y), back (x, y).
        std::array<std::array<double, 6>, 6> a{};
        std::array<double, 6> b{};
        const auto rows = [&](const Point &p, auto &&use) {
            const double t = k * p.integral * M_PI / 180;
            const double c = std::cos(t), s = std::sin(t);
            // q = turnedBy(rest, k W) + forward * a + back * b, per axis.
            use(std::array<double, 6>{c, s, p.forward, 0, p.back, 0}, p.q.x);
            use(std::array<double, 6>{-s, c, 0, p.forward, 0, p.back}, p.q.y);
        };
        for (const Point &p : points)
            rows(p, [&](const std::array<double, 6> &row, double value) {
                for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 6; ++j)
                        a[i][j] += row[i] * row[j];
                    b[i] += row[i] * value;
                }
            });
        Fit fit;
        fit.normal = a;
        if (!solve(a, b))
            return fit;
        fit.forward = {b[2], b[3]};
        fit.back = {b[4], b[5]};
        fit.residual = 0;
        for (const Point &p : points)
            rows(p, [&](const std::array<double, 6> &row, double value) {
                double e = value;
                for (int i = 0; i < 6; ++i)
                    e -= row[i] * b[i];
                fit.residual += e * e;
            });
        return fit;
    };
    Fit best;
    double bestK = 0;
    // Up to a wheel that runs twice as fast as told, on a fast robot.
    constexpr double kRange = 30;
    for (double k = -kRange; k <= kRange; k += 0.01) {
        const Fit f = fitFor(k);
        if (f.residual >= 0 && (best.residual < 0 || f.residual < best.residual)) {
            best = f;
            bestK = k;
        }
    }
    if (best.residual < 0)
        return {};
    // A turn is kept only where it explains clearly more than the readings' noise: without a
    // wheel bias the turn's freedom would only take some of the motors' field with it.
    const Fit still = fitFor(0);
    const double noise = best.residual / std::max<std::size_t>(1, 2 * points.size() - 7);
    if (bestK != 0 && still.residual >= 0 && still.residual - best.residual < 16 * noise) {
        best = still;
        bestK = 0;
    }
    if (turn)
        *turn = bestK;
    // And the motors' field only where it stands clear of what the readings' noise leaves
    // uncertain (three standard errors): a field made of noise would spoil the offsets that
    // calibrating by turning takes it out of.
    std::array<double, 6> spread{};
    for (std::size_t i = 2; i < 6; ++i) {
        std::array<double, 6> unit{};
        unit[i] = 1;
        if (solve(best.normal, unit))
            spread[i] = std::max(0.0, unit[i] * noise);
    }
    const double forwardSd = std::sqrt(spread[2] + spread[3]);
    const double backSd = std::sqrt(spread[4] + spread[5]);
    const bool clear = std::hypot(best.forward.x, best.forward.y) > 3 * forwardSd ||
                       std::hypot(best.back.x, best.back.y) > 3 * backSd;
    if (!clear)
        return {};
    // Back from the circle to the sensor's counts.
    const calib::Matrix2 fromCircle =
        ellipse ? calib::Matrix2::scaling(ellipse->major / ellipse->meanRadius(),
                                          ellipse->minor / ellipse->meanRadius(), ellipse->angle)
                : calib::Matrix2{};
    const calib::Point forward = fromCircle.apply({best.forward.x, best.forward.y});
    const calib::Point back = fromCircle.apply({best.back.x, best.back.y});
    return {{forward.x, forward.y}, {back.x, back.y}};
}

std::vector<double> RobotLearner::headingsOffTheField(const MotorField &motors) {
    std::vector<Field> fields(readings_.size());
    MotorShift shift(motors, lag_);
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const Reading &r = readings_[i];
        if (!r.field)
            return {};
        const Field s = shift.at(r.t);
        fields[i] = {r.field->x - s.x, r.field->y - s.y};
        shift.ordered(r.order, r.t);
    }
    // The turning phases' readings (the wheels rolling forward and back left out): enough of
    // the turn to fix the ellipse?
    std::vector<calib::Point> points;
    double u = 0, lo = 0, hi = 0;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        if (i > 0)
            u += wrap180(MotorTest::bearingOf(fields[i]) - MotorTest::bearingOf(fields[i - 1]));
        if (readings_[i].phase == Phase::MotorRun || readings_[i].phase == Phase::MotorRest)
            continue;
        lo = std::min(lo, u);
        hi = std::max(hi, u);
        points.push_back({fields[i].x, fields[i].y});
    }
    if (hi - lo < kEllipseArc)
        return {};
    const std::optional<calib::Ellipse> e = calib::fitEllipse(points);
    if (!e || e->axisRatio() > 3 || calib::rmsDistance(points, *e) > 0.05 * e->meanRadius() ||
        std::hypot(e->centre.x, e->centre.y) > 2 * e->meanRadius())
        return {};
    ellipse_ = e;
    const calib::Matrix2 toCircle = e->toCircle();
    std::vector<double> headings(readings_.size());
    double last = 0;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const calib::Point p =
            toCircle.apply({fields[i].x - e->centre.x, fields[i].y - e->centre.y});
        const double bearing = MotorTest::bearingOf({p.x, p.y});
        headings[i] = i == 0 ? 0 : headings[i - 1] + wrap180(bearing - last);
        last = bearing;
    }
    return headings;
}

void RobotLearner::reread(std::vector<Sample> &samples, const std::vector<double> &headings) {
    for (Sample &s : samples)
        if (s.index < headings.size())
            s.u = headings[s.index];
}

std::optional<RobotLearner::LagAndBand>
RobotLearner::fitLagAndBand(const std::vector<double> &headings, std::size_t end,
                            bool noBandUnlessShown) const {
    if (end < 8 || headings.size() < end || end > readings_.size())
        return std::nullopt;
    // The windows: from a little before each change of order to the next change (or 1.2 s
    // after it), each with its own heading at its start (a calibration's small errors do not
    // add up from one to the next), the rate, the lag and the band shared.
    struct Window {
        std::size_t from, to; // readings, inclusive
    };
    std::vector<Window> windows;
    constexpr double kBefore = 0.3, kAfter = 1.2;
    for (std::size_t i = 1; i + 1 < end; ++i) {
        if (readings_[i].order == readings_[i - 1].order)
            continue;
        std::size_t from = i, to = i + 1;
        while (from > 0 && readings_[from - 1].t >= readings_[i].t - kBefore)
            --from;
        while (to + 1 < end && readings_[to].order == readings_[i].order &&
               readings_[to + 1].t <= readings_[i].t + kAfter)
            ++to;
        if (to - from >= 3)
            windows.push_back({from, to});
    }
    if (windows.empty())
        return std::nullopt;
    // The wheels' difference and mean between readings, in steps of at most 5 ms, for one
    // lag: the dead band then only picks which steps turn.
    struct Piece {
        double h, difference, mean;
    };
    const double limit = 2.0 * std::max(fast_, std::max(sweepSpeed_, movedAt_));
    double rate = 0; // of the last residualFor()
    const auto residualFor = [&](double tau, const std::vector<Piece> &pieces,
                                 const std::vector<std::size_t> &firstPiece, double band) {
        std::vector<double> g(end, 0.0);
        double sum = 0;
        for (std::size_t i = 0; i + 1 < end; ++i) {
            for (std::size_t k = firstPiece[i]; k < firstPiece[i + 1]; ++k) {
                const Piece &p = pieces[k];
                if (std::abs(p.difference) >= band || std::abs(p.mean) >= band)
                    sum += p.difference * p.h;
            }
            g[i + 1] = sum;
        }
        (void)tau;
        double residual = 0, gg = 0, gu = 0;
        for (const Window &w : windows) {
            const double n = w.to - w.from + 1;
            double mg = 0, mu = 0;
            for (std::size_t i = w.from; i <= w.to; ++i) {
                mg += g[i];
                mu += headings[i];
            }
            mg /= n;
            mu /= n;
            double sgg = 0, sgu = 0, suu = 0;
            for (std::size_t i = w.from; i <= w.to; ++i) {
                sgg += (g[i] - mg) * (g[i] - mg);
                sgu += (g[i] - mg) * (headings[i] - mu);
                suu += (headings[i] - mu) * (headings[i] - mu);
            }
            residual += suu;
            gg += sgg;
            gu += sgu;
        }
        if (gg > 0)
            residual -= gu * gu / gg;
        rate = gg > 0 ? gu / gg : 0;
        return residual;
    };
    const auto piecesFor = [&](double tau, double stepSeconds,
                               std::vector<std::size_t> &firstPiece) {
        std::vector<Piece> pieces;
        firstPiece.assign(end, 0);
        double left = 0, right = 0;
        for (std::size_t i = 0; i + 1 < end; ++i) {
            firstPiece[i] = pieces.size();
            const double dt = readings_[i + 1].t - readings_[i].t;
            const int steps = std::max(1, static_cast<int>(std::ceil(dt / stepSeconds)));
            const double h = dt / steps;
            const double keep = tau > 0 ? std::exp(-h / tau) : 0;
            const double l = readings_[i].order.left, r = readings_[i].order.right;
            for (int k = 0; k < steps; ++k) {
                const double l0 = left, r0 = right;
                left = l + (left - l) * keep;
                right = r + (right - r) * keep;
                const double lm = (l0 + left) / 2, rm = (r0 + right) / 2;
                pieces.push_back({h, lm - rm, (lm + rm) / 2});
            }
        }
        firstPiece[end - 1] = pieces.size();
        return pieces;
    };
    LagAndBand best;
    double bestResidual = -1;
    const auto search = [&](const std::vector<double> &taus, double bandFrom, double bandTo,
                            double bandStep, double stepSeconds) {
        for (const double tau : taus) {
            std::vector<std::size_t> firstPiece;
            const std::vector<Piece> pieces = piecesFor(tau, stepSeconds, firstPiece);
            for (double band = bandFrom; band <= bandTo + 1e-9; band += bandStep) {
                const double r = residualFor(tau, pieces, firstPiece, band);
                if (bestResidual < 0 || r < bestResidual) {
                    bestResidual = r;
                    best = {tau, band, rate};
                }
            }
        }
    };
    std::vector<double> coarse{0.0};
    for (double tau = 0.01; tau <= 2.0; tau *= 1.1)
        coarse.push_back(tau);
    search(coarse, 0, limit, 0.25, 0.005);
    std::vector<double> fine{0.0, 0.005, 0.01};
    if (best.lag > 0) {
        fine.clear();
        for (double tau = best.lag * 0.88; tau <= best.lag * 1.12; tau *= 1.01)
            fine.push_back(tau);
    }
    // The fine search in steps of a millisecond: when the band lets go is a matter of them.
    search(fine, std::max(0.0, best.band - 0.3), std::min(limit, best.band + 0.3), 0.02, 0.001);
    if (bestResidual < 0)
        return std::nullopt;
    // No band unless the readings show one: when none explains them within what their noise
    // leaves open (one parameter's 95% in a chi-square), none is kept. On a quick robot a band
    // below the start speed hardly changes when the robot starts to turn, and noise alone put
    // one of 1.2 units where there is none.
    std::size_t samples = 0;
    for (const Window &w : windows)
        samples += w.to - w.from + 1;
    const std::size_t unknowns = windows.size() + 3;
    if (noBandUnlessShown && best.band > 0 && samples > unknowns) {
        const double allowed = bestResidual * (1 + 4.0 / static_cast<double>(samples - unknowns));
        double least = -1;
        LagAndBand none;
        for (double tau = best.lag * 0.7; tau <= best.lag * 1.3 + 1e-9; tau *= 1.01) {
            std::vector<std::size_t> firstPiece;
            const std::vector<Piece> pieces = piecesFor(tau, 0.001, firstPiece);
            const double r = residualFor(tau, pieces, firstPiece, 0);
            if (least < 0 || r < least) {
                least = r;
                none = {tau, 0, rate};
            }
            if (tau <= 0)
                break;
        }
        if (least >= 0 && least <= allowed)
            best = none;
    }
    return best;
}

double RobotLearner::restNoise() const {
    // Every stretch at rest, the wheels stopped for the lag's time and more, pooled: the
    // first rest alone holds only a few readings at a slow scan. With the field, its noise
    // over the field's size (the heading's noise once calibrated, the same all round the
    // turn); without it, the bearing's.
    const bool withField =
        std::all_of(readings_.begin(), readings_.end(), [](const Reading &r) { return r.field; });
    double squares = 0, size = 0;
    int freedom = 0, sized = 0;
    std::vector<Reading> stretch;
    const auto close = [&] {
        if (stretch.size() >= 2) {
            double mu = 0, mx = 0, my = 0;
            for (const Reading &r : stretch) {
                mu += r.u;
                if (withField) {
                    mx += r.field->x;
                    my += r.field->y;
                }
            }
            mu /= stretch.size();
            mx /= stretch.size();
            my /= stretch.size();
            for (const Reading &r : stretch)
                squares += withField ? ((r.field->x - mx) * (r.field->x - mx) +
                                        (r.field->y - my) * (r.field->y - my)) /
                                           2
                                     : (r.u - mu) * (r.u - mu);
            freedom += static_cast<int>(stretch.size()) - 1;
            size += std::hypot(mx, my);
            ++sized;
        }
        stretch.clear();
    };
    double moving = readings_.empty() ? 0 : readings_.front().t;
    for (std::size_t i = 0; i < readings_.size(); ++i) {
        const bool stopped = i == 0 || readings_[i - 1].order == DriveOrder{};
        if (!stopped)
            moving = readings_[i].t;
        if (stopped && (i == 0 || readings_[i].t - moving >= 3 * lag_ + 0.2 ||
                        readings_[i].phase == Phase::Rest))
            stretch.push_back(readings_[i]);
        else
            close();
    }
    close();
    if (freedom <= 0)
        return noise_;
    const double spread = std::sqrt(squares / freedom);
    if (!withField)
        return spread;
    const double radius = ellipse_ ? ellipse_->meanRadius() : size / std::max(1, sized);
    return radius > 0 ? spread / radius * 180 / M_PI : noise_;
}

void RobotLearner::finalise(double t) {
    LearnedRobot &l = learned_;
    // The motors first: their field bends the bearing while the wheels turn, and the steps
    // are read without it. Then the heading off the field, the ellipse made a circle, and the
    // motors once more in that circle.
    // The lag the wheels follow the orders with first, for the motors' field as they speed up
    // (off the field, its ellipse made a circle, when the sweep fixed it), then the motors'
    // field, in that circle, and the heading off the field without it.
    const std::size_t turning = motorFrom_ > 0 ? motorFrom_ + 1 : readings_.size();
    std::vector<double> headings = headingsOffTheField(MotorField{});
    {
        std::vector<double> u = headings;
        if (u.empty())
            for (const Reading &r : readings_)
                u.push_back(r.u);
        if (const std::optional<LagAndBand> fitted = fitLagAndBand(u, turning))
            lag_ = fitted->lag;
    }
    double wheelTurn = 0;
    const MotorField motors = motorsFromTheRuns(ellipse_, &wheelTurn);
    if (ellipse_)
        headings = headingsOffTheField(motors);
    const bool reread = !headings.empty();
    if (reread) {
        for (Step &step : steps_)
            RobotLearner::reread(step.samples, headings);
        if (startStep_)
            RobotLearner::reread(startStep_->samples, headings);
        for (RateWindow &w : rateWindows_)
            RobotLearner::reread(w.samples, headings);
        for (CoastWindow &c : coastWindows_) {
            RobotLearner::reread(c.samples, headings);
            if (c.stop.index < headings.size())
                c.stop.u = headings[c.stop.index];
        }
    }
    std::vector<Field> beforeRun = beforeField_;
    if (beforeRun.empty())
        beforeRun = restField_;
    const Field before = meanOf(beforeRun);
    const double size = std::hypot(before.x, before.y);
    double worst = 0, degrees = 0;
    const Field per[2] = {motors.forward, motors.back};
    for (int k = 0; k < 2; ++k) {
        const Field shift{per[k].x * motorSpeed_, per[k].y * motorSpeed_};
        const double share = size > 0 ? std::hypot(shift.x, shift.y) / size : 0;
        if (share >= worst) {
            worst = share;
            degrees = wrap180(MotorTest::bearingOf({before.x + shift.x, before.y + shift.y}) -
                              MotorTest::bearingOf(before));
        }
    }
    l.motorShare = worst;
    l.motorDegrees = degrees;
    l.motorForwardX = per[0].x;
    l.motorForwardY = per[0].y;
    l.motorBackX = per[1].x;
    l.motorBackY = per[1].y;
    // A step's headings without the motors' field, the wheels reaching their speed with lag
    // (read off the field, they are without it already).
    const auto withoutMotors = [&motors, reread](const Step &step, double lag) {
        Step out = step;
        if (reread)
            return out;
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

    // The rates, each way round at each speed: a speed inside the dead band stops the robot
    // even while it turns, and leaves no rate to keep.
    rates_.clear();
    double rolledBelow = 1e9;
    for (const RateWindow &w : rateWindows_) {
        // From 2.5 lags after the order on, by the lag fitted now rather than the guess.
        const double from = w.settled ? w.start + 2.5 * lag_ : w.start;
        const Line line = fitLine(w.samples, from);
        const int sign = w.speed > 0 ? 1 : -1;
        if (!line.ok || line.rate * sign <= threshold())
            continue;
        rates_.push_back({w.speed, std::abs(line.rate) / (2.0 * std::abs(w.speed))});
        const auto late = std::count_if(w.samples.begin(), w.samples.end(),
                                        [from](const Sample &s) { return s.t >= from; });
        if (late >= 3 && line.rate * sign * (w.samples.back().t - from) > 2 * threshold())
            rolledBelow = std::min(rolledBelow, 2.0 * std::abs(w.speed));
    }
    for (const CoastWindow &c : coastWindows_) {
        double sum = 0;
        int count = 0;
        for (const Sample &s : c.samples)
            if (s.t >= c.samples.back().t - 0.4) {
                sum += s.u;
                ++count;
            }
        const double rest = count > 0 ? sum / count : c.stop.u;
        const double ran = (rest - c.stop.u) * (c.rateBefore > 0 ? 1 : -1);
        coastDegrees_.push_back(ran);
        coastSeconds_.push_back(std::max(0.0, ran) / std::abs(c.rateBefore));
    }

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
    // difference reaches the band, and every change of order shows the lag. The whole turning
    // part is fitted at once (see fitLagAndBand()); failing that, the steps at the top speed
    // tell the lag, given the band, and the try that started the robot tells the band.
    double lag = lag_;
    double band = std::max(0.0, bandGuess_);
    std::vector<double> u = headings;
    if (u.empty())
        for (const Reading &r : readings_)
            u.push_back(r.u);
    // A robot that started at the smallest speed may have no band at all.
    if (const std::optional<LagAndBand> fitted = fitLagAndBand(u, turning, movedAt_ <= 1)) {
        lag = fitted->lag;
        // Every turn at once, the wheels' lag and the band counted: the rate too.
        if (fitted->rate > 0)
            l.ratePerUnit = fitted->rate;
        // The start speed: the smallest whose difference clearly passes the band (a
        // difference just at it takes the wheels three lags to pass). A try that seemed to
        // start it at a lower one was the noise; one that did not at a higher one may have
        // been cut short by the watch's time.
        band = std::clamp(fitted->band, 0.0, 2.0 * std::max(1, movedAt_));
        l.startSpeed = std::clamp(static_cast<int>(std::floor(band / (0.95 * 2))) + 1, 1,
                                  std::max(fast_, movedAt_));
        band = std::min(band, 2.0 * l.startSpeed);
        // A speed that kept the robot turning, the wheels long at it, had its difference
        // past the band.
        band = std::min(band, rolledBelow);
    } else {
        const std::vector<double> taus = lagGrid(), helds = heldGrid();
        for (int i = 0; i < 3; ++i) {
            double lags = 0;
            int count = 0;
            for (const Step &raw : steps_) {
                const Step step = withoutMotors(raw, lag);
                const double held = std::min(0.95, band / (2.0 * std::abs(step.speed)));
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
                const StepFit f =
                    fitStep(step.samples, step.t0, {lag}, helds, 2 * s * l.ratePerUnit);
                if (f.ok)
                    band = f.held * 2 * s;
            } else if (!steps_.empty() && l.ratePerUnit > 0) {
                // No slower speed started it: the step at the top speed tells the band.
                const Step step = withoutMotors(steps_.front(), lag);
                const double s = std::abs(step.speed);
                const StepFit f =
                    fitStep(step.samples, step.t0, {lag}, helds, 2.0 * s * l.ratePerUnit);
                if (f.ok)
                    band = f.held * 2 * s;
            }
            band = std::clamp(band, 2.0 * failedBelow_, 2.0 * l.startSpeed);
        }
    }
    l.lagSeconds = lag;
    l.deadBand = band;
    const double x = band / (2.0 * l.startSpeed);
    l.startSeconds = x > 0 && x < 1 ? -lag * std::log(1 - x) : 0;
    const auto mean = [](const std::vector<double> &v) {
        return v.empty() ? 0.0 : std::accumulate(v.begin(), v.end(), 0.0) / v.size();
    };
    // A robot does not run back after a stop: a mean below 0 is the readings' noise.
    l.coastDegrees = std::max(0.0, mean(coastDegrees_));
    l.coastSeconds = mean(coastSeconds_);
    l.noiseDegrees = restNoise();
    // The wheels' bias as the difference it makes per unit of wheel speed: the turn of the
    // runs forward and back at the rate learned.
    l.wheelBias = l.ratePerUnit > 0 ? wheelTurn / l.ratePerUnit : 0;
    l.offTheField = reread;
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
    case Phase::Sweep:
        doing = QStringLiteral("turning %1 at speed %2: the field round the turn")
                    .arg(way)
                    .arg(sweepSpeed_);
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
