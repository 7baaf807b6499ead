// Steering by the compass against robot-sim's hard-to-steer robot, measured by the true
// heading robot-sim traces:
//   bench_steering [TARGETS]
// At "Rate" 100 and 20: calibrate by turning (and apply the fit with soft iron on), turn to
// TARGETS headings at random (default 20, seeded) from 10 to 180 degrees away, drive a
// square, stop from Space in every automatic mode; then, on a robot whose left wheel runs
// 10% fast, hold the heading over 10 s of "Go", and drift without it. The steering here is
// the one that has learned nothing (bench_learning measures the learned one), so nothing is
// learned before the first turn; learning itself is one of the modes Space stops.
#include "calibration_in_use.h"
#include "calibration_report.h"
#include "figures.h"
#include "form1_rig.h"
#include "heading_math.h"
#include "square_drive.h"
#include "steering_link.h"
#include "steering_runs.h"
#include "trace_line.h"
#include "traced_sim.h"
#include "turn_calibration.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <random>

using steering::wrap180;

namespace {

// Turns an offset error into a percentage of the field: a fitted centre 3 units away from kOffset
// is reported as 1%.
constexpr double kField = 300;
const calib::Point kOffset{40, -25}; // robot-sim's default hard iron
constexpr double kTurnRate = 5;      // robot-sim's default, degrees a second per unit
// Shared by the calibrated run in main and by hold(), which appends a wheel bias to it. A
// calibration record from one therefore fits the other, as noise, soft iron and seed are the same.
const QStringList kRobot = {"--turn-lag",    "150", "--dead-band", "2",          "--noise", "0",
                            "--noise-sigma", "3",   "--soft-iron", "1.2,0.8,30", "--seed",  "5"};

// Returns the exit status 1, so that main can print the reason and leave in one statement.
int fail(const QString &why) {
    std::fprintf(stderr, "bench_steering: %s\n", qPrintable(why));
    return 1;
}

using steering_runs::control;
using steering_runs::waitIdle;

// Imitates a real key press, for which Qt sends ShortcutOverride before KeyPress. sendEvent is
// synchronous, so the form has handled both by the time this returns. An inactive window only
// gives a warning, as the events go straight to the form either way.
void pressSpace(Form1 &form) {
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        std::fprintf(stderr, "bench_steering: the main window is not active\n");
    form.setFocus();
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress}) {
        QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&form, &event);
    }
}

// The record is filled in only when ok is true; each early return of calibrate() leaves ok false.
struct Calibrated {
    calib::CalibrationRecord record;
    bool ok = false;
};

// Calibrates by turning, reports it and applies the fit with soft iron on.
Calibrated calibrate(Form1 &form, TracedSim &sim) {
    Calibrated out;
    // Marks where this calibration's samples begin, so that earlier movement is left out of the
    // turning counted below.
    const std::size_t before = sim.truths().size();
    QElapsedTimer clock;
    clock.start();
    if (!control(form).calibrateByTurning())
        return out;
    if (!waitIdle(form, 70000))
        return out;
    // Read before the 600 ms of settling, which would otherwise count as calibration time.
    const double seconds = clock.elapsed() / 1000.0;
    Form1Rig::runFor(600);
    const auto *mode =
        dynamic_cast<const steering::TurnCalibration *>(control(form).supervisor().lastMode());
    const std::vector<TracedSim::Truth> truths = sim.truths();
    // Signed steps are summed, so swings back and forth cancel and the net rotation remains.
    // Wrapping each step carries the sum across north: 350 to 10 degrees adds 20, not -340. This
    // holds while neighbouring samples are less than 180 degrees apart.
    double turned = 0;
    for (std::size_t i = before + 1; i < truths.size(); ++i)
        turned += wrap180(truths[i].heading - truths[i - 1].heading);
    const double turns = std::abs(turned) / 360;
    // The wheels run at opposite speeds, so their difference is twice the speed: at speed 6 a full
    // turn takes 360 / (5 * 2 * 6) = 6 s.
    const double fullTurn = 360.0 / (kTurnRate * 2 * mode->speed());
    figures::report("calibrate, time", seconds, fullTurn, "s", 1.3, figures::Goal::AtMost);
    figures::note("%s; speed %d (a full turn %.1f s)", qPrintable(control(form).stateText()),
                  mode->speed(), fullTurn);
    figures::report("calibrate, turns", turns, 1.5, "turns", 1, figures::Goal::AtMost);
    const calib::Report report = calib::analyse(form.calibration().points());
    if (!report.ellipse || !mode->succeeded())
        return out;
    const double off =
        std::hypot(report.ellipse->centre.x - kOffset.x, report.ellipse->centre.y - kOffset.y);
    figures::report("calibrate, offset", off / kField * 100, 1, "% field", 1,
                    figures::Goal::AtMost);
    // The record holds the correction, not the centre, hence the signs: a centre at (40, -25)
    // gives the offset (-40, 25).
    out.record.offset = {-report.ellipse->centre.x, -report.ellipse->centre.y};
    out.record.softIronOn = true;
    out.record.softIron = report.ellipse->toCircle();
    form.calibration().applyRecord(out.record);
    out.ok = true;
    return out;
}

// Measures count turns with the heading calibrated. The generator is seeded afresh on each call
// and draws distance, then side, so both rates get the same sequence of turns; changing the order
// of the draws changes the targets.
void turns(Form1 &form, TracedSim &sim, int count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> away(10, 180);
    std::bernoulli_distribution right(0.5);
    std::vector<double> errors, overshoots, ratios;
    double worstRatio = 0, worstDistance = 0, worstSeconds = 0;
    const int top = static_cast<int>(form.session().speeds().turn);
    for (int i = 0; i < count; ++i) {
        Form1Rig::runFor(300);
        const double distance = away(rng);
        const int sign = right(rng) ? 1 : -1;
        const std::optional<steering_runs::Turn> turn = steering_runs::measureTurn(
            form, sim, distance, sign, 500, [&](double target) { control(form).turnTo(target); });
        // A turn that could not be measured ends the series. The figures then cover the turns
        // before it, and the note gives their number.
        if (!turn)
            break;
        const double seconds = turn->seconds;
        errors.push_back(turn->error);
        overshoots.push_back(turn->overshoot);
        // Time taken as a share of the limit. For 90 degrees at top speed 6 the limit is 1.5 * 90
        // / 60 + 0.5 = 2.75 s, so a turn of 2.2 s scores 0.8.
        ratios.push_back(seconds / (1.5 * distance / (kTurnRate * 2 * top) + 0.5));
        if (ratios.back() > worstRatio) {
            worstRatio = ratios.back();
            worstDistance = distance;
            worstSeconds = seconds;
        }
    }
    figures::report("turn, error median", figures::median(errors), 1.5, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, error worst", figures::percentile(errors, 100), 3, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, overshoot worst", figures::percentile(overshoots, 100), 3, "deg", 1,
                    figures::Goal::AtMost);
    figures::report("turn, settle worst", figures::percentile(ratios, 100), 1, "x limit", 1,
                    figures::Goal::AtMost);
    figures::note("%zu turns; settle limit 1.5 x the turn at the top speed %d + 0.5 s; median "
                  "%.2f of it; the slowest: %.0f deg in %.2f s",
                  errors.size(), top, figures::median(ratios), worstDistance, worstSeconds);
}

void square(Form1 &form, TracedSim &sim) {
    const steering_runs::Square square = steering_runs::driveSquare(form, sim);
    double worst = 0;
    for (const double off : square.cornerErrors())
        worst = std::max(worst, std::abs(off));
    figures::report("square, corner worst", worst, 2, "deg", 1, figures::Goal::AtMost);
    // Wrapped so that a start at 359 and an end at 1 degree count as 2 degrees apart.
    figures::report("square, end", std::abs(wrap180(square.end - square.start)), 3, "deg", 1,
                    figures::Goal::AtMost);
    figures::note("%zu corners, turning right, sides of 3 s", square.corners.size());
}

// Starts each mode, lets it run for a second, presses Space and looks in the trace for the stop
// that follows. A mode with no stop found adds no latency and shows only in the note's count out
// of 5.
void stops(Form1 &form, TracedSim &sim) {
    std::vector<double> latencies;
    const auto measure = [&](const std::function<void()> &startMode) {
        startMode();
        Form1Rig::runFor(1000);
        // Taken before pressSpace(), so the latency includes bringing the window to the front as
        // well as handling the key.
        const long long at = traceline::nowMicros();
        pressSpace(form);
        Form1Rig::runFor(300);
        if (const std::optional<long long> s = sim.stopAfter(at))
            latencies.push_back(static_cast<double>(*s - at) / 1000);
        Form1Rig::runFor(300);
    };
    // The target is wrapped into one circle: from 300 degrees, 170 more is 110.
    measure([&] { control(form).turnTo(steering::wrap360(*control(form).heading() + 170)); });
    measure([&] {
        control(form).setHoldHeading(true);
        form.ButtonGo->click();
    });
    // The setting outlives the mode that Space stopped, so it is switched off before the next
    // ones.
    control(form).setHoldHeading(false);
    measure([&] { control(form).driveSquare(3, false); });
    measure([&] { control(form).calibrateByTurning(); });
    measure([&] { control(form).learn(); });
    control(form).forget();
    const std::vector<double> exchanges = sim.exchangeMicros();
    // The 99th percentile keeps a rare slow exchange from loosening the limit. Microseconds become
    // milliseconds: 12000 gives 12, and a limit of 13 ms.
    const double exchange = figures::percentile(exchanges, 99) / 1000;
    figures::report("stop from Space, worst", figures::percentile(latencies, 100), exchange + 1,
                    "ms", 1, figures::Goal::AtMost);
    figures::note("%zu of 5 modes stopped; limit: one exchange on the line (p99 of %zu) + 1 ms",
                  latencies.size(), exchanges.size());
}

// Uses a simulator and a form of its own because the wheel bias is a start option. The record from
// the unbiased robot is applied instead of calibrating again.
void hold(const QString &rate, const calib::CalibrationRecord &record) {
    TracedSim sim;
    QString error;
    if (!sim.start(kRobot + QStringList{"--wheel-bias", "10"}, &error)) {
        fail(error);
        return;
    }
    Form1Rig rig(sim.slavePath());
    if (!rig.start(rate)) {
        fail(rig.error());
        return;
    }
    Form1 &form = rig.form();
    control(form).setLearnFirst(false);
    form.calibration().applyRecord(record);
    Form1Rig::runFor(800);
    // Returns the largest deviation from the starting heading, without sign, and the final one,
    // with sign. The trace is read right after "Stop", before the 800 ms in which the robot comes
    // to rest for the next drive.
    const auto drive = [&](bool holding) {
        control(form).setHoldHeading(holding);
        const long long from = traceline::nowMicros();
        const double start = *sim.trueHeading();
        form.ButtonGo->click();
        Form1Rig::runFor(10000);
        form.ButtonStop->click();
        double worst = 0, last = start;
        for (const TracedSim::Truth &k : sim.truths())
            if (k.micros >= from) {
                worst = std::max(worst, std::abs(wrap180(k.heading - start)));
                last = k.heading;
            }
        Form1Rig::runFor(800);
        return std::make_pair(worst, wrap180(last - start));
    };
    const auto held = drive(true);
    const auto open = drive(false);
    figures::report("hold, 10 s worst", held.first, 3, "deg", 1, figures::Goal::AtMost);
    figures::note("without \"Hold heading\" the same 10 s of \"Go\" drift %.1f deg "
                  "(--wheel-bias 10)",
                  open.second);
    rig.stop();
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Rigs with their own windows come and go during the run; by default Qt would quit once the
    // last window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    // atoi gives 0 for text that is not a number, which becomes one target.
    const int targets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    for (const QString &rate : {QStringLiteral("100"), QStringLiteral("20")}) {
        std::printf("steering at \"Rate\" %s, robot-sim %s\n", qPrintable(rate),
                    qPrintable(kRobot.join(' ')));
        TracedSim sim;
        QString error;
        if (!sim.start(kRobot, &error))
            return fail(error);
        Calibrated calibrated;
        {
            // Lives in an inner block so that this form is gone before hold() creates its own.
            Form1Rig rig(sim.slavePath());
            if (!rig.start(rate))
                return fail(rig.error());
            Form1 &form = rig.form();
            // Must come before the first steering order, so that the turns are measured without
            // learning.
            control(form).setLearnFirst(false);
            Form1Rig::runFor(500);
            calibrated = calibrate(form, sim);
            // The turns, the square and hold() all depend on the applied fit, so a failed
            // calibration ends the whole run.
            if (!calibrated.ok)
                return fail(QStringLiteral("calibrating by turning failed: %1")
                                .arg(control(form).stateText()));
            turns(form, sim, targets);
            square(form, sim);
            stops(form, sim);
            rig.stop();
        }
        hold(rate, calibrated.record);
    }
    return 0;
}
