// A drive that lasts only while it is held, against robot-sim on its pseudo-terminal while
// the run scans at "Rate" 100:
//   bench_stop_on_release [TIMES]
// TIMES (default 30) times each: a drive key held for 150 ms, then let go; the gamepad's
// enable button held with the stick forward for 150 ms, then let go (SDL's virtual pad).
// Each figure is the time from the release to robot-sim's reading of "[s]", by
// CLOCK_MONOTONIC on both sides, set against one exchange's half-second time-out (what a
// stop may wait behind a scan's command on the line).
#include "figures.h"
#include "form1_rig.h"
#include "gamepad_switch.h"
#include "trace_line.h"
#include "traced_sim.h"
#include "virtual_pad.h"

#include <QApplication>
#include <QTest>
#include <cstdio>

namespace {

constexpr int kHoldMs = 150;
constexpr double kExchangeTimeoutMs = 500;

int fail(const QString &why) {
    std::fprintf(stderr, "bench_stop_on_release: %s\n", qPrintable(why));
    return 1;
}

// Holds, lets go and returns the milliseconds from the release to "[s]" at the robot.
template <typename Hold, typename LetGo>
std::vector<double> measure(TracedSim &sim, int times, Hold hold, LetGo letGo) {
    std::vector<double> out;
    for (int i = 0; i < times; ++i) {
        hold();
        Form1Rig::runFor(kHoldMs);
        const long long at = traceline::nowMicros();
        letGo();
        std::optional<long long> stop;
        Form1Rig::runUntil([&] { return (stop = sim.stopAfter(at)).has_value(); }, 2, 3000);
        if (stop)
            out.push_back((*stop - at) / 1000.0);
        Form1Rig::runFor(50);
    }
    return out;
}

bool report(const char *name, const std::vector<double> &samples, int times) {
    if (static_cast<int>(samples.size()) != times)
        return figures::notMeasured(name, "a release reached the robot as no \"[s]\"");
    const bool met =
        figures::report(name, figures::percentile(samples, 100), kExchangeTimeoutMs, "ms", 1.0);
    figures::note("the worst of %d releases to \"[s]\" at robot-sim (median %.2f ms), while "
                  "scanning at Rate 100; limit: one exchange's time-out",
                  times, figures::median(samples));
    return met;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const int times = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 30;
    if (times <= 0)
        return fail(QStringLiteral("TIMES must be a positive number"));
    TracedSim sim;
    QString error;
    if (!sim.start({}, &error))
        return fail(error);
    Form1Rig rig(sim.slavePath());
    if (!rig.start(QStringLiteral("100")))
        return fail(rig.error());
    Form1 &form = rig.form();
    Form1Rig::runFor(300);
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form))
        return fail(QStringLiteral("the main window is not active"));
    form.setFocus();

    const auto focused = [] {
        QWidget *widget = QApplication::focusWidget();
        return widget ? widget : QApplication::activeWindow();
    };
    const std::vector<double> keys = measure(
        sim, times, [&] { QTest::keyPress(focused(), Qt::Key_W); },
        [&] { QTest::keyRelease(focused(), Qt::Key_W); });

    form.gamepad()->setOn(true);
    VirtualPad pad;
    if (!pad.isValid())
        return fail(QStringLiteral("no virtual pad: %1").arg(pad.error()));
    if (!Form1Rig::runUntil([&] { return form.gamepad()->driver()->padName() == "Test Pad"; }, 5,
                            2000))
        return fail(QStringLiteral("the virtual pad was not found"));
    pad.stick(0, -32768);
    const std::vector<double> gamepad = measure(
        sim, times, [&] { pad.enable(true); }, [&] { pad.enable(false); });
    form.gamepad()->setOn(false);

    bool ok = report("stop, key released", keys, times);
    ok = report("stop, pad let go", gamepad, times) && ok;
    rig.stop();
    return ok ? 0 : 1;
}
