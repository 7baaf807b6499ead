// "Learn the robot" and steering from what was learned, through the real program against
// robot-sim's robots, judged by robot-sim's truth (its trace):
//   bench_learning [TARGETS] [ROBOT ...]
// For each robot (all of the table below, or those named by number): learn it from scratch,
// calibrate by turning and apply the fit with soft iron, then turn to TARGETS headings
// (default 20, seeded) 10 to 180 degrees away, and hold the heading over 10 s of "Go"; the
// same with the kits' method beside it (a blind spin keeping the least and most of each axis
// for the offsets; a proportional turn stopped at the first reading within 5 degrees; a
// plain proportional hold), as ratios; then a square. BENCH_QUICK=1 leaves the kits' figures
// out; BENCH_RATES=250,20 runs only those "Rate"s; BENCH_PARTS=turns,hold,square only those
// parts after learning and calibrating.
#include "figures.h"
#include "form1_rig.h"
#include "heading_hold.h"
#include "heading_math.h"
#include "robot_learner.h"
#include "square_drive.h"
#include "steering_link.h"
#include "steering_runs.h"
#include "trace_line.h"
#include "traced_sim.h"
#include "turn_calibration.h"

#include <QApplication>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>

using steering::wrap180;

namespace {

constexpr double kField = 300;

struct Robot {
    const char *name;
    QStringList options; // on top of kCommon
    QStringList rates;
};

const QStringList kCommon = {"--noise",     "0",          "--noise-sigma", "3",
                             "--soft-iron", "1.2,0.8,30", "--seed",        "5"};

const std::vector<Robot> kRobots = {
    {"bench robot", {"--turn-lag", "150", "--dead-band", "2"}, {"100", "20", "250"}},
    {"laggy, wide band", {"--turn-lag", "300", "--dead-band", "4"}, {"100", "20", "250"}},
    {"quick", {"--turn-lag", "50", "--dead-band", "0"}, {"100"}},
    {"very laggy", {"--turn-lag", "400", "--dead-band", "6"}, {"100"}},
    {"fast", {"--turn-rate", "15", "--turn-lag", "150", "--dead-band", "2"}, {"100", "20", "250"}},
    {"slow", {"--turn-rate", "2", "--turn-lag", "150", "--dead-band", "2"}, {"100"}},
    {"noisy", {"--noise-sigma", "8", "--turn-lag", "150", "--dead-band", "2"}, {"100"}},
    {"left slow", {"--wheel-bias", "-15", "--turn-lag", "150", "--dead-band", "2"}, {"100"}},
    {"left fast", {"--wheel-bias", "15", "--turn-lag", "150", "--dead-band", "2"}, {"100"}},
    {"motors", {"--motor-field", "6,2", "--turn-lag", "150", "--dead-band", "2"}, {"100"}},
    {"strong iron",
     {"--soft-iron", "1.4,0.7,75", "--offset", "150,-120", "--turn-lag", "150", "--dead-band", "2"},
     {"100"}},
};

using steering_runs::control;
using steering_runs::waitIdle;

double number(const QMap<QString, QString> &truth, const char *key, double otherwise) {
    bool ok = false;
    const double v = truth.value(QLatin1String(key)).toDouble(&ok);
    return ok ? v : otherwise;
}

calib::Point pair(const QMap<QString, QString> &truth, const char *key, calib::Point otherwise) {
    const QStringList parts = truth.value(QLatin1String(key)).split(QLatin1Char(','));
    if (parts.size() != 2)
        return otherwise;
    return {parts[0].toDouble(), parts[1].toDouble()};
}

// The kits' turn: proportional, stopped at the first reading within 5 degrees.
class KitTurn : public steering::AutomaticMode {
public:
    KitTurn(double target, int top) : target_(target), top_(top) {}
    steering::ModeStep step(double heading, double) override {
        const double error = wrap180(target_ - heading);
        steering::ModeStep s;
        if (std::abs(error) <= 5) {
            s.finished = true;
            s.outcome = QStringLiteral("within 5°");
            return s;
        }
        const int speed = std::clamp(static_cast<int>(std::lround(std::abs(error) / 10)), 1, top_);
        const int sign = error > 0 ? 1 : -1;
        s.order = {sign * speed, -sign * speed};
        return s;
    }
    QString stateText() const override { return QStringLiteral("kit turn"); }
    std::optional<double> target() const override { return target_; }
    bool watchesDirection() const override { return false; }

private:
    double target_;
    int top_;
};

// The kits' calibration: a blind spin at the turn speed for a set time, keeping the least and
// most of each axis.
class KitSpin : public steering::AutomaticMode {
public:
    KitSpin(int speed, double seconds) : speed_(speed), seconds_(seconds) {}
    steering::ModeStep step(double, double t) override {
        if (start_ < 0)
            start_ = t;
        steering::ModeStep s;
        s.finished = t - start_ >= seconds_;
        s.order = {speed_, -speed_};
        return s;
    }
    QString stateText() const override { return QStringLiteral("kit spin"); }
    bool watchesDirection() const override { return false; }

private:
    int speed_;
    double seconds_;
    double start_ = -1;
};

bool quick() {
    return qEnvironmentVariableIntValue("BENCH_QUICK") != 0;
}

bool part(const char *name) {
    const QStringList only =
        qEnvironmentVariable("BENCH_PARTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return only.isEmpty() || only.contains(QLatin1String(name));
}

struct TurnFigures {
    std::vector<double> errors, overshoots, ratios;
};

// Turns to count seeded targets, by the program's turn or the kit's, judged by the truth.
TurnFigures turns(Form1 &form, TracedSim &sim, int count, bool kit, double lag) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> away(10, 180);
    std::bernoulli_distribution right(0.5);
    TurnFigures f;
    const int top = static_cast<int>(form.session().speeds().turn);
    const double rate = number(sim.robotTruth(), "turn-rate", 5);
    for (int i = 0; i < count; ++i) {
        Form1Rig::runFor(300);
        const double distance = away(rng);
        const int sign = right(rng) ? 1 : -1;
        const std::optional<steering_runs::Turn> turn =
            steering_runs::measureTurn(form, sim, distance, sign, 600, [&](double target) {
                if (kit)
                    control(form).supervisor().start(std::make_unique<KitTurn>(target, top));
                else
                    control(form).turnTo(target);
            });
        if (!turn)
            break;
        const double seconds = turn->seconds, overshoot = turn->overshoot;
        f.errors.push_back(turn->error);
        f.overshoots.push_back(overshoot);
        f.ratios.push_back(seconds / (1.5 * distance / (rate * 2 * top) + 3 * lag + 0.5));
        if (!kit && quick())
            figures::note("turn %d: %.1f deg %s, error %.2f, overshoot %.2f, %.2f s (%.2f x limit)",
                          i + 1, distance, sign > 0 ? "right" : "left", f.errors.back(), overshoot,
                          seconds, f.ratios.back());
    }
    return f;
}

// The worst true error from the start over 10 s of "Go", holding by the program or by a plain
// proportional hold.
// None when something ended it before the 10 s were up (a rule, the line lost): then it says
// nothing of how well it holds.
std::optional<double> hold(Form1 &form, TracedSim &sim, bool plain) {
    // The pad's "Stop" first: "Go" then holds the heading it starts at, not a turn's target.
    form.ButtonStop->click();
    Form1Rig::runFor(500);
    const long long from = traceline::nowMicros();
    const double start = *sim.trueHeading();
    if (plain) {
        steering::HoldSettings p;
        p.ki = 0;
        control(form).supervisor().start(
            std::make_unique<steering::HeadingHold>(true, std::nullopt, control(form).limits(), p));
    } else {
        control(form).setHoldHeading(true);
        form.ButtonGo->click();
    }
    Form1Rig::runFor(10000);
    const QString state = control(form).stateText();
    const bool ran = control(form).supervisor().active();
    form.ButtonStop->click();
    control(form).setHoldHeading(false);
    figures::note("%s hold after 10 s: %s", plain ? "the plain" : "the", qPrintable(state));
    double worst = 0;
    for (const TracedSim::Truth &k : sim.truths())
        if (k.micros >= from)
            worst = std::max(worst, std::abs(wrap180(k.heading - start)));
    Form1Rig::runFor(800);
    if (!ran)
        return std::nullopt;
    return worst;
}

// A square of 3 s sides turning right: each corner's true heading when the square's turn
// finished, against the start turned by 90 degrees a corner, and the end against the start.
void square(Form1 &form, TracedSim &sim) {
    form.ButtonStop->click();
    const steering_runs::Square square = steering_runs::driveSquare(form, sim);
    if (!control(form).stateText().startsWith(QLatin1String("done")))
        return (void)figures::notMeasured("square", qPrintable(control(form).stateText()));
    QStringList each;
    double worst = 0;
    for (const double off : square.cornerErrors()) {
        worst = std::max(worst, std::abs(off));
        each << QString::number(off, 'f', 2);
    }
    figures::report("square, corner worst", worst, 2, "deg", 1, figures::Goal::AtMost);
    figures::report("square, end", std::abs(wrap180(square.end - square.start)), 2, "deg", 1,
                    figures::Goal::AtMost);
    figures::note("%zu corners (%s), turning right, sides of 3 s: %s", square.corners.size(),
                  qPrintable(each.join(QStringLiteral(", "))),
                  qPrintable(control(form).stateText()));
}

// Our turns and the kit's to the same seeded targets, against the goals.
void reportTurns(Form1 &form, TracedSim &sim, int targets, double limitLag) {
    const TurnFigures ours = turns(form, sim, targets, false, limitLag);
    const TurnFigures kit = quick() ? TurnFigures{} : turns(form, sim, targets, true, limitLag);
    figures::report("turn, error median", figures::median(ours.errors), 1.0, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, error worst", figures::percentile(ours.errors, 100), 2.5, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, overshoot worst", figures::percentile(ours.overshoots, 100), 2, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, settle worst", figures::percentile(ours.ratios, 100), 1, "x limit", 1,
                    figures::Goal::AtMost);
    figures::note("%zu turns; settle limit 1.5 x the turn at the top speed + 3 x the lag + "
                  "0.5 s, median %.2f of it",
                  ours.errors.size(), figures::median(ours.ratios));
    figures::note("the kit's proportional turn, stopped within 5 deg: error median %.2f deg "
                  "(%.1f x ours), worst %.2f deg (%.1f x), overshoot worst %.2f deg",
                  figures::median(kit.errors),
                  figures::median(kit.errors) / std::max(0.01, figures::median(ours.errors)),
                  figures::percentile(kit.errors, 100),
                  figures::percentile(kit.errors, 100) /
                      std::max(0.01, figures::percentile(ours.errors, 100)),
                  figures::percentile(kit.overshoots, 100));
}

// Three holds each way, alternately ours and the plain one: one 10 s hold's worst is mostly the
// luck of its noise, so the share is taken of the means.
void reportHolds(Form1 &form, TracedSim &sim) {
    constexpr int kHolds = 3;
    double held = 0, plain = 0, worst = 0;
    QStringList each;
    for (int i = 0; i < kHolds; ++i) {
        const std::optional<double> o = hold(form, sim, false), q = hold(form, sim, true);
        if (!o || !q)
            return (void)figures::notMeasured("hold", "it ended before 10 s (see above)");
        const double ours = *o, p = *q;
        held += ours / kHolds;
        plain += p / kHolds;
        worst = std::max(worst, ours);
        each << QStringLiteral("%1 / %2").arg(ours, 0, 'f', 2).arg(p, 0, 'f', 2);
    }
    figures::report("hold, 10 s worst", worst, 1.5, "deg", 1, figures::Goal::AtMost);
    figures::report("hold, share of a P hold's", held / std::max(0.01, plain), 0.5, "x", 1,
                    figures::Goal::AtMost);
    figures::note("ours / a plain proportional hold, worst of each 10 s: %s; means %.2f / %.2f deg",
                  qPrintable(each.join(QStringLiteral(", "))), held, plain);
}

bool runRobot(const Robot &robot, const QString &rate, int targets) {
    const QStringList options = kCommon + robot.options;
    std::printf("\n%s at \"Rate\" %s: robot-sim %s\n", robot.name, qPrintable(rate),
                qPrintable(options.join(' ')));
    TracedSim sim;
    QString error;
    if (!sim.start(options, &error))
        return figures::notMeasured("robot-sim", qPrintable(error));
    Form1Rig rig(sim.slavePath());
    if (!rig.start(rate))
        return figures::notMeasured("the run", qPrintable(rig.error()));
    Form1 &form = rig.form();
    Form1Rig::runFor(500);
    const QMap<QString, QString> truth = sim.robotTruth();
    const double trueRate = number(truth, "turn-rate", 5);
    const double trueLag = number(truth, "turn-lag-ms", 0) / 1000;
    const double trueBand = number(truth, "dead-band", 0);
    const calib::Point offset = pair(truth, "offset", {40, -25});

    // Learn from scratch.
    const std::size_t before = sim.truths().size();
    control(form).learn();
    waitIdle(form, 30000);
    const auto *learner =
        dynamic_cast<const steering::RobotLearner *>(control(form).supervisor().lastMode());
    if (!learner || !control(form).learned())
        return figures::notMeasured("learn", qPrintable(control(form).stateText()));
    const steering::LearnedRobot l = *control(form).learned();
    double travelled = 0;
    const std::vector<TracedSim::Truth> all = sim.truths();
    for (std::size_t i = before + 1; i < all.size(); ++i)
        travelled += std::abs(wrap180(all[i].heading - all[i - 1].heading));
    figures::report("learn, time", l.seconds, 20, "s", 1, figures::Goal::AtMost);
    figures::report("learn, turning", travelled / 360, 1, "turns", 1, figures::Goal::AtMost);
    figures::report("learn, rate off", std::abs(l.ratePerUnit - trueRate) / trueRate * 100, 20, "%",
                    1, figures::Goal::AtMost);
    if (trueLag > 0)
        figures::report("learn, lag off", std::abs(l.lagSeconds - trueLag) / trueLag * 100, 20, "%",
                        1, figures::Goal::AtMost);
    figures::report("learn, dead band off", std::abs(l.deadBand - trueBand), 1, "units", 1,
                    figures::Goal::AtMost);
    figures::note("learned %.2f deg/s a unit (true %.2f), lag %.3f s (true %.3f), band %.1f "
                  "(true %.1f), start speed %d, motors %.1f%% / %.1f deg",
                  l.ratePerUnit, trueRate, l.lagSeconds, trueLag, l.deadBand, trueBand,
                  l.startSpeed, l.motorShare * 100, l.motorDegrees);

    // Calibrate by turning.
    control(form).calibrateByTurning();
    waitIdle(form, 70000);
    Form1Rig::runFor(600);
    const calib::Report report = calib::analyse(form.calibration().points());
    if (!report.ellipse)
        return figures::notMeasured("calibrate", qPrintable(control(form).stateText()));
    const double off =
        std::hypot(report.ellipse->centre.x - offset.x, report.ellipse->centre.y - offset.y);
    figures::report("calibrate, offset", off / kField * 100, 1, "% field", 1,
                    figures::Goal::AtMost);
    figures::note("%s", qPrintable(control(form).stateText()));
    // The calibration turn refines a rate learned on the uncorrected bearing.
    if (const std::optional<steering::LearnedRobot> refined = control(form).learned())
        figures::report("learn, rate off after the calibration turn",
                        std::abs(refined->ratePerUnit - trueRate) / trueRate * 100, 20, "%", 1,
                        figures::Goal::AtMost);
    calib::CalibrationRecord record;
    record.offset = {-report.ellipse->centre.x, -report.ellipse->centre.y};
    record.softIronOn = true;
    record.softIron = report.ellipse->toCircle();
    form.calibration().applyRecord(record);
    Form1Rig::runFor(800);

    // Learned again on the calibrated heading: the bearing before the calibration stretches
    // and squeezes the turn by the offset and the soft iron.
    control(form).learn();
    waitIdle(form, 30000);
    if (const std::optional<steering::LearnedRobot> again = control(form).learned()) {
        figures::report("learn again, rate off",
                        std::abs(again->ratePerUnit - trueRate) / trueRate * 100, 20, "%", 1,
                        figures::Goal::AtMost);
        if (trueLag > 0)
            figures::report("learn again, lag off",
                            std::abs(again->lagSeconds - trueLag) / trueLag * 100, 20, "%", 1,
                            figures::Goal::AtMost);
        figures::report("learn again, dead band off", std::abs(again->deadBand - trueBand), 1,
                        "units", 1, figures::Goal::AtMost);
        figures::note("learned again %.2f deg/s a unit, lag %.3f s, band %.1f, start speed %d, "
                      "in %.1f s",
                      again->ratePerUnit, again->lagSeconds, again->deadBand, again->startSpeed,
                      again->seconds);
    }

    // The settle limit's lag is the robot's own (robot-sim's), not what learning found.
    const double limitLag = trueLag > 0 ? trueLag : l.lagSeconds;
    if (part("turns"))
        reportTurns(form, sim, targets, limitLag);
    if (part("hold"))
        reportHolds(form, sim);
    if (part("square"))
        square(form, sim);
    if (quick()) {
        rig.stop();
        return true;
    }
    // The kit's calibration: a blind spin of one turn at the nominal rate, least and most of
    // each axis; judged against the truth like ours.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
    const QMetaObject::Connection watch =
        QObject::connect(&control(form), &steering::SteeringControl::changed, [&] {
            const float v[2] = {form.store().rawX, form.store().rawY};
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::min(lo[i], v[i]);
                hi[i] = std::max(hi[i], v[i]);
            }
        });
    const int speed = static_cast<int>(form.session().speeds().turn);
    control(form).supervisor().start(
        std::make_unique<KitSpin>(speed, 360.0 / (2 * speed * trueRate)));
    waitIdle(form, 60000);
    QObject::disconnect(watch);
    const double kitOff =
        std::hypot((lo[0] + hi[0]) / 2 - offset.x, (lo[1] + hi[1]) / 2 - offset.y);
    figures::note("the kit's blind spin: offset %.2f%% of the field (%.1f x ours)",
                  kitOff / kField * 100, kitOff / std::max(0.01, off));
    rig.stop();
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int targets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::vector<int> chosen;
    for (int i = 2; i < argc; ++i)
        chosen.push_back(std::atoi(argv[i]));
    if (chosen.empty())
        for (int i = 0; i < static_cast<int>(kRobots.size()); ++i)
            chosen.push_back(i);
    bool ok = true;
    for (const int i : chosen) {
        if (i < 0 || i >= static_cast<int>(kRobots.size()))
            continue;
        const QStringList only =
            qEnvironmentVariable("BENCH_RATES").split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &rate : kRobots[i].rates)
            if (only.isEmpty() || only.contains(rate))
                ok = runRobot(kRobots[i], rate, targets) && ok;
    }
    return ok ? 0 : 1;
}
