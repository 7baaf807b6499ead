// The calibration's goals, against robot-sim's known distortion:
//   bench_calibration [REPEATS]
// robot-sim turns the robot once (or half) round under the real main window, scanning at
// "Rate" 2; the fits are made from the samples the calibration window would use and judged
// against the offset, scales and angle robot-sim was given. Then the cost of one fit of
// 360 samples, the median of REPEATS (default 200).
#include "angles.h"
#include "calibration_report.h"
#include "calibration_window.h"
#include "circle_fit.h"
#include "ellipse_fit.h"
#include "figures.h"
#include "form1_rig.h"
#include "sim_process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// The reference strength for the percentages and the true ellipse. It only reaches robot-sim as a
// noise sigma of a hundredth of it, so it has to agree with the field the simulator really
// produces, as kOffset has to agree with its default offset.
constexpr double kField = 300;
const calib::Point kOffset{40, -25}; // robot-sim's default hard iron
// =4,-4 turns at 8 x the turn rate: 90 degrees a second, a turn in 4 s.
constexpr double kTurnRate = 11.25;
// Five times the 4 s a full turn needs. It bounds the wait for the first reading as well.
constexpr int kTurnTimeoutMs = 20000;

int fail(const QString &why) {
    std::fprintf(stderr, "bench_calibration: %s\n", qPrintable(why));
    return 1;
}

// The report is made from exactly these points, so both describe the same run.
struct Turn {
    std::vector<calib::Point> points;
    calib::Report report;
};

// Starts robot-sim with these options and a run against it, turns the robot through
// `degrees` by its own heading, stops it and fits what the calibration window would fit.
bool turn(const QStringList &simOptions, double degrees, Turn *out, QString *error) {
    // Declared before the rig, so it is destroyed after it: the form's end of the pseudo-terminal
    // is gone before the simulator.
    SimProcess sim;
    QStringList options = simOptions;
    options << QStringLiteral("--noise") << QStringLiteral("0") << QStringLiteral("--noise-sigma")
            << QString::number(kField / 100) << QStringLiteral("--turn-rate")
            << QString::number(kTurnRate) << QStringLiteral("--seed") << QStringLiteral("1");
    if (!sim.start(options)) {
        *error = sim.error();
        return false;
    }
    Form1Rig rig(sim.slavePath());
    if (!rig.start(QStringLiteral("2"))) {
        *error = rig.error();
        return false;
    }
    Form1 &form = rig.form();
    // The heading must be a real one before it becomes the starting point below, or the jump to
    // the first reading would count as turning.
    if (!Form1Rig::runUntil([&] { return form.store().haveReading; }, 5, kTurnTimeoutMs)) {
        *error = QStringLiteral("no reading from robot-sim");
        return false;
    }
    form.InitDots();
    double last = form.store().devHeading, turned = 0;
    form.ButtonRight->click();
    const bool done = Form1Rig::runUntil(
        [&] {
            // Adds up the size of each change, taken the short way round: 359 to 1 degree adds 2,
            // not 358. A comparison with the starting heading could not tell a full turn from
            // none.
            const double now = form.store().devHeading;
            turned += std::abs(angles::wrap180(now - last));
            last = now;
            return turned >= degrees;
        },
        2, kTurnTimeoutMs);
    // Clicked before the result is looked at, so the robot is stopped after a time-out too.
    form.ButtonStop->click();
    if (!done) {
        *error = QStringLiteral("the robot did not turn %1 degrees").arg(degrees);
        return false;
    }
    // Copied out now because the form belongs to the rig, which ends with this function.
    out->points = form.calibration().points();
    out->report = calib::analyse(out->points);
    rig.stop();
    return true;
}

// Distance from the true offset in percent of the field: a centre fitted at 41.5, -25 is 1.5 off,
// and 1.5 / 300 is 0.5 %, the goal for a full turn.
double centreError(calib::Point centre) {
    return std::hypot(centre.x - kOffset.x, centre.y - kOffset.y) / kField * 100;
}

int fullTurn() {
    Turn t;
    QString error;
    if (!turn({}, 360, &t, &error))
        return fail(error);
    if (!t.report.circle || !t.report.ellipse)
        return fail(QStringLiteral("no fit after a full turn"));
    // What figures::report returns is not used here: the status tells whether the measurement
    // could be made, not whether the goals were met.
    figures::report("centre, circle fit", centreError(t.report.circle->centre), 0.5, "% field", 1);
    figures::report("centre, ellipse fit", centreError(t.report.ellipse->centre), 0.5, "% field",
                    1);
    figures::note("one turn of robot-sim (offset 40,-25, field 300, Gaussian noise sigma 3 = 1%% "
                  "of the field), %d samples: circle centre %.2f, %.2f, ellipse centre %.2f, "
                  "%.2f",
                  t.report.samples, t.report.circle->centre.x, t.report.circle->centre.y,
                  t.report.ellipse->centre.x, t.report.ellipse->centre.y);
    return 0;
}

int softIron() {
    Turn t;
    QString error;
    if (!turn({QStringLiteral("--soft-iron"), QStringLiteral("1.2,0.8,30")}, 360, &t, &error))
        return fail(error);
    if (!t.report.circle || !t.report.ellipse)
        return fail(QStringLiteral("no fit after a full turn"));
    // The ellipse the options above describe: half axes 360 and 240 at 30 degrees, so a ratio of
    // 1.5. A fitted ratio of 1.515 would be 1 % off.
    calib::Ellipse truth;
    truth.centre = kOffset;
    truth.major = 1.2 * kField;
    truth.minor = 0.8 * kField;
    truth.angle = 30;
    const double ratioError = std::abs(t.report.ellipse->axisRatio() / truth.axisRatio() - 1) * 100;
    figures::report("soft iron, axis ratio", ratioError, 1, "% off", 1);
    figures::note("--soft-iron 1.2,0.8,30: fitted ratio %.4f at %.2f degrees (truth 1.5 at 30)",
                  t.report.ellipse->axisRatio(), t.report.ellipse->angle);
    // The corrections come from the fits but are tried on the true ellipse, so an error in the fit
    // shows up as a bearing error instead of cancelling out.
    const double soft =
        calib::largestBearingError(truth, calib::hardSoftIronCorrection(*t.report.ellipse));
    const double hard =
        calib::largestBearingError(truth, calib::hardIronCorrection(*t.report.circle));
    figures::report("error, hard + soft", soft, 0.5, "deg", 1);
    // The goal is turned round here: correcting the offset alone must leave at least 10 degrees,
    // which shows that the distortion is strong enough for the soft-iron part to matter.
    figures::report("error, hard only", hard, 10, "deg", 1, figures::Goal::AtLeast);
    figures::note("largest bearing error over a turn of the true sensor once corrected; the "
                  "window's own estimates: hard + soft %.2f, hard only %.2f degrees",
                  t.report.errorHardSoft.value_or(NAN), t.report.errorHardOnly.value_or(NAN));
    return 0;
}

int halfTurn() {
    Turn t;
    QString error;
    if (!turn({}, 180, &t, &error))
        return fail(error);
    // Only the circle is required: the figures below use no ellipse.
    if (!t.report.circle)
        return fail(QStringLiteral("no circle after half a turn"));
    // Looser than the 0.5 % of a full turn, since half an arc holds the centre less firmly; 3 % is
    // 9 units.
    figures::report("half turn, centre", centreError(t.report.circle->centre), 3, "% field", 1);
    // Met when the coverage is below what the verdict wants, and the verdict says so.
    const bool says = t.report.verdict == calib::Verdict::CoverageTooLow;
    figures::report("half turn, coverage", t.report.coverage * 100, 90, "%", says ? 1 : 0);
    figures::note("verdict: %s", qPrintable(calib::verdictText(t.report)));
    return 0;
}

int fitCost(int repeats) {
    std::vector<calib::Point> points;
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 3);
    // One sample a degree on an ellipse with half axes 360 and 240: without noise, i = 0 gives 40,
    // 215 and i = 90 gives 400, -25. The fixed seed gives every run the same points.
    for (int i = 0; i < 360; ++i) {
        const double h = i * M_PI / 180;
        points.push_back(
            {40 + 360 * std::sin(h) + noise(rng), -25 + 240 * std::cos(h) + noise(rng)});
    }
    std::vector<double> fits, analyses;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        const auto c = calib::fitCircle(points);
        const auto e = calib::fitEllipse(points);
        // The clock is read before the results are checked, so the figure holds the two fits and
        // nothing else.
        fits.push_back(t.nsecsElapsed() / 1000.0);
        if (!c || !e)
            return fail(QStringLiteral("the fit failed"));
        t.restart();
        const calib::Report r = calib::analyse(points);
        analyses.push_back(t.nsecsElapsed() / 1000.0);
        // An analysis that gave no bearing error would not have done the work whose cost is
        // wanted.
        if (!r.errorHardSoft)
            return fail(QStringLiteral("the analysis failed"));
    }
    figures::report("fit of 360 samples", figures::median(fits), 1000, "us", 1);
    // The window refits at most every kRefreshMs while it is open: what that costs a second.
    const double perSecond =
        figures::median(analyses) * 1e-6 * 1000 / CalibrationWindow::kRefreshMs;
    // Microseconds per analysis times refits per second: 2000 us at a refresh of 500 ms, say,
    // would be 0.002 x 2 = 0.004 CPU seconds a second.
    figures::report("live figures", perSecond, 1, "CPU s/s", 0.02);
    figures::note("median of %d: circle and ellipse fit %.1f us; both fits with every figure "
                  "(16 resampled refits for the bearing errors) %.1f us, done at most every %d ms "
                  "while the calibration window is open and the samples changed",
                  repeats, figures::median(fits), figures::median(analyses),
                  CalibrationWindow::kRefreshMs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    // Must come before QApplication, which picks its platform when constructed. A platform already
    // chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Text that is no number gives 0 from atoi and is raised to 1, so the medians have at least
    // one sample.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    int status = fullTurn();
    // Or-ed together so that the later measurements run even when an earlier one failed.
    status |= softIron();
    status |= halfTurn();
    status |= fitCost(repeats);
    return status;
}
