// The windows' drawing costs and the player, on a real X server with a window manager
// (run-all.sh runs it under tests/support/with-window-manager.sh):
//   bench_plot windows [SECONDS]  the program's CPU during a run against robot-sim
//                                 --baud-pace with the Plot window open at a 10-minute
//                                 window (its ten minutes kept), or the Steering window open,
//                                 against the same run with only the described windows, at
//                                 "Rate" 100 and 1, runs taken in turns; and the scans a
//                                 second at "Rate" 1 with the Plot window open.
//   bench_plot player [SECONDS]   a one-hour recording at 250 readings a second (900,000
//                                 rows): opened, and sought to its middle, through the
//                                 windows; played at 16x, how far the readouts fall behind.
#include "figures.h"
#include "form1_rig.h"
#include "heading_plot.h"
#include "paint_counter.h"
#include "player_window.h"
#include "plot_canvas.h"
#include "plot_link.h"
#include "plot_window.h"
#include "process_usage.h"
#include "recording_maker.h"
#include "recording_player.h"
#include "sim_process.h"
#include "steering_link.h"
#include "steering_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Weighs the extra windows and the recording player by CPU time, frame time, scan rate and
// playback lag. For the windows, oneRun makes one timed run with a chosen extra window, and
// windows repeats it in turns on one shared robot-sim, then compares the averages with those of
// the runs without an extra. The player mode needs no robot: it writes a long recording, times
// opening and seeking through the real windows, then lets it play and watches the batches arrive.
// Both wait for the windows to settle before timing, and both count differences from values read
// just before the timed stretch.
constexpr int kWarmUpMs = 1000;
// The fixed seed gives each start of robot-sim the same random sequence, so results from separate
// benches stay comparable.
const QStringList kPacedSim = {QStringLiteral("--baud-pace"), QStringLiteral("--seed"),
                               QStringLiteral("1")};

enum class Extra { None, Plot, Steering };

// Results of a single run. plotShows belongs to whichever extra window was open, the Plot window's
// frames or the heading plot's paints, and frameMs stays 0 unless the Plot window was open.
struct RunFigures {
    double cpuPerSecond = 0;
    double scansPerSecond = 0;
    long long plotShows = 0;
    double frameMs = 0; // one drawing of the Plot window, median of 20
};

// Ten minutes of readings at 250 a second, ending now on the plot's clock, as a run that has
// gone on that long leaves them.
void fillTenMinutes(PlotLink &plot) {
    PlotBuffer &buffer = plot.keptReadings();
    const double now = plot.plotClock();
    for (int i = 0; i < 150000; ++i) {
        ScanValues scan;
        scan.reading = true;
        const double t = now - 600 + i / 250.0;
        const double bearing = std::fmod(t * 10 + 3600, 360);
        // Raw values lie on a circle of radius 300 centred on (-40, 25); the adjusted ones below
        // remove that offset, so both traces differ as they would after calibration.
        scan.rawX = static_cast<float>(300 * std::sin(bearing * M_PI / 180) - 40);
        scan.rawY = static_cast<float>(300 * std::cos(bearing * M_PI / 180) + 25);
        scan.adjX = scan.rawX + 40;
        scan.adjY = scan.rawY - 25;
        scan.vecAngle = static_cast<float>(bearing);
        buffer.append(PlotSample::fromScan(scan, t, 0, 0));
    }
}

// Each run gets a new main window while robot-sim goes on from run to run, which is why its
// counters are used as differences. False means the run did not start, with the reason in error,
// or did not stop.
bool oneRun(SimProcess &sim, const QString &rate, Extra extra, int seconds, RunFigures *out,
            QString *error) {
    Form1Rig rig(sim.slavePath());
    if (!rig.start(rate)) {
        *error = rig.error();
        return false;
    }
    if (extra == Extra::Plot) {
        rig.form().plot().showWindow();
        PlotWindow *window = rig.form().plot().window();
        window->TextWindow->setText(QStringLiteral("600"));
        // setText does not emit editingFinished, which Qt sends on Return or loss of focus, so the
        // signal is raised by hand to have the new width taken up.
        emit window->TextWindow->editingFinished();
        fillTenMinutes(rig.form().plot());
    }
    // Declared after the rig, so it is destroyed before the window whose plot it watches.
    std::unique_ptr<PaintCounter> headingPaints;
    if (extra == Extra::Steering) {
        rig.form().steering().showWindow();
        headingPaints = std::make_unique<PaintCounter>(rig.form().steering().window()->plot);
    }
    // Opening a window and filling its buffer costs CPU of its own, which this wait keeps out of
    // the timed stretch.
    rig.runFor(kWarmUpMs);
    const long long scans0 = sim.traffic().sensorReplies;
    // window() is null in runs where the Plot window was not opened, and the count then starts
    // from 0.
    const long long shows0 =
        rig.form().plot().window() ? rig.form().plot().window()->pacer().shows() : 0;
    const double t0 = usage::monotonicSeconds(), cpu0 = usage::cpuSeconds();
    rig.runFor(seconds * 1000);
    const double wall = usage::monotonicSeconds() - t0;
    // CPU seconds per second of wall time: 1.2 s of CPU over 10 s is 0.12. It covers this process,
    // not robot-sim.
    out->cpuPerSecond = (usage::cpuSeconds() - cpu0) / wall;
    out->scansPerSecond = static_cast<double>(sim.traffic().sensorReplies - scans0) / wall;
    if (headingPaints)
        out->plotShows = headingPaints->count;
    // Done after the CPU and scan figures are settled, so the 20 forced drawings below do not
    // enter them; the frame count is read before the drawings for the same reason.
    if (PlotWindow *window = rig.form().plot().window()) {
        out->plotShows = window->pacer().shows() - shows0;
        std::vector<double> frames;
        for (int i = 0; i < 20; ++i) {
            QElapsedTimer clock;
            clock.start();
            // repaint() draws before it returns, so the clock spans the whole drawing; update()
            // would merely post a request.
            window->canvas()->repaint();
            frames.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        out->frameMs = figures::median(frames);
    }
    return rig.stop();
}

// Gives 0 for an empty list instead of dividing by zero.
double mean(const std::vector<double> &v) {
    double sum = 0;
    for (const double x : v)
        sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

int windows(int seconds) {
    SimProcess sim;
    if (!sim.start(kPacedSim)) {
        figures::notMeasured("plot window, Rate 100", qPrintable(sim.error()));
        return 1;
    }
    // Figures of one kind of run over both rounds: the vectors hold one value per run, while shows
    // is a sum, which is why the notes speak of 2 * seconds.
    struct Series {
        std::vector<double> cpu, scans, frameMs;
        long long shows = 0;
    };
    // Fills one Series per entry of extras, in the same order, and gives up at the first run that
    // fails. Going through all kinds before repeating any spreads a drift in the machine's load
    // over them.
    const auto measure = [&](const QString &rate, const std::vector<Extra> &extras,
                             std::vector<Series> *series) {
        series->assign(extras.size(), Series{});
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < extras.size(); ++i) {
                RunFigures figures;
                QString error;
                if (!oneRun(sim, rate, extras[i], seconds, &figures, &error)) {
                    std::fprintf(stderr, "bench_plot: %s\n", qPrintable(error));
                    return false;
                }
                (*series)[i].cpu.push_back(figures.cpuPerSecond);
                (*series)[i].scans.push_back(figures.scansPerSecond);
                (*series)[i].shows += figures.plotShows;
                (*series)[i].frameMs.push_back(figures.frameMs);
            }
        }
        return true;
    };
    std::vector<Series> at100, at1;
    // The order of this list fixes the indices used below: 0 without an extra window, 1 with Plot,
    // 2 with Steering. The second call has to keep the same order.
    if (!measure(QStringLiteral("100"), {Extra::None, Extra::Plot, Extra::Steering}, &at100)) {
        figures::notMeasured("plot window, Rate 100", "a run did not start or stop");
        return 1;
    }
    if (!measure(QStringLiteral("1"), {Extra::None, Extra::Plot, Extra::Steering}, &at1)) {
        figures::notMeasured("plot window, Rate 1", "a run did not start or stop");
        return 1;
    }
    const double none100 = mean(at100[0].cpu), plot100 = mean(at100[1].cpu),
                 steer100 = mean(at100[2].cpu);
    const double none1 = mean(at1[0].cpu), plot1 = mean(at1[1].cpu);
    // Judged as a ratio to the plain run: at 0.10 CPU s/s without the window, up to 0.15 passes.
    figures::report("plot window, Rate 100", plot100, none100, "CPU s/s", 1.5,
                    figures::Goal::AtMost);
    figures::note("a 10-minute window holding 150,000 readings; %lld frames drawn in %d s, "
                  "%.2f ms each; the limit: the same run with only the described windows",
                  at100[1].shows, 2 * seconds, figures::median(at100[1].frameMs));
    figures::report("plot window, Rate 1", plot1, none1, "CPU s/s", 1.25, figures::Goal::AtMost);
    figures::note("%lld frames drawn in %d s; %.1f scans/s without, %.1f with", at1[1].shows,
                  2 * seconds, mean(at1[0].scans), mean(at1[1].scans));
    figures::report("steering window, Rate 100", steer100, none100, "CPU s/s", 1.5,
                    figures::Goal::AtMost);
    figures::note("its heading plot drawn %lld times in %d s", at100[2].shows, 2 * seconds);
    figures::report("steering window, Rate 1", mean(at1[2].cpu), none1, "CPU s/s", 1.5,
                    figures::Goal::AtMost);
    figures::note("its heading plot drawn %lld times in %d s", at1[2].shows, 2 * seconds);
    // Scans a second must hold at least 98% of the plain run's, so 200 without the window asks for
    // 196 with it.
    figures::report("throughput, plot open", mean(at1[1].scans), mean(at1[0].scans), "scans/s",
                    0.98, figures::Goal::AtLeast);
    figures::note("runs of %d s in turns, two of each, robot-sim --baud-pace, Xvfb with openbox",
                  seconds);
    return 0;
}

int player(int seconds) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.csv"));
    {
        // Scoped so that the recording's text, for which 64 MiB is reserved up front, is freed
        // before any timing begins.
        RecordingMaker maker;
        maker.text.reserve(64 << 20);
        // One hour of 3600 s at 250 readings a second makes the 900,000 rows.
        maker.run(3600, 250, 20);
        if (!maker.save(path)) {
            figures::notMeasured("player, open", "the recording could not be written");
            return 1;
        }
    }
    // No run is started on this rig, so the null device merely fills the place of a port.
    Form1Rig rig(QStringLiteral("/dev/null"));
    PlotLink &plot = rig.form().plot();
    QString error;
    // The first open makes the windows; the figure is the median of the opens after it.
    if (!plot.play(path, QString(), &error)) {
        figures::notMeasured("player, open", qPrintable(error));
        return 1;
    }
    // Paused at once, so playback does not go on during the wait and disturb the next timing.
    plot.player()->pause();
    rig.runFor(500);
    std::vector<double> opens, seeks;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!plot.play(path, QString(), &error)) {
            figures::notMeasured("player, open", qPrintable(error));
            return 1;
        }
        plot.player()->pause();
        opens.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        rig.runFor(200);
        clock.restart();
        // Adding i gives each round a slightly different target near the middle.
        plot.player()->seek(plot.player()->duration() / 2 + i);
        seeks.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        rig.runFor(200);
    }
    const std::size_t rows = plot.player()->recording().rows();
    figures::report("player, open", figures::median(opens), 100, "ms", 1, figures::Goal::AtMost);
    figures::note("%zu rows (%.0f MB), through the windows (compass, Plot, Player), median of 5; "
                  "worst %.1f ms",
                  rows, static_cast<double>(QFileInfo(path).size()) / 1e6,
                  *std::max_element(opens.begin(), opens.end()));
    figures::report("player, seek to middle", figures::median(seeks), 100, "ms", 1,
                    figures::Goal::AtMost);
    figures::note("with its 10 s lead-in (2,500 rows) handed through the store, the history, "
                  "the plot and the calibration; worst %.1f ms",
                  *std::max_element(seeks.begin(), seeks.end()));

    // 16x: the batches come every frame; a batch late by more than its own time is the
    // readouts falling behind.
    RecordingPlayer &p = *plot.player();
    // Back to the start with the speed set before play(), so the whole timed stretch runs at 16x.
    p.seek(0);
    p.setSpeed(16);
    std::vector<double> gaps;
    QElapsedTimer sinceBatch;
    QObject::connect(&p, &ReadingSource::batchEnded, &p, [&] {
        // The timer is invalid until the first batch has started it, so gaps begin with the second
        // batch, and the wait between play() and the first is left out.
        if (sinceBatch.isValid())
            gaps.push_back(static_cast<double>(sinceBatch.nsecsElapsed()) / 1e6);
        sinceBatch.start();
    });
    const double cpu0 = usage::cpuSeconds(), t0 = usage::monotonicSeconds();
    // Read before play(), so rows handed out from the very first batch count as played.
    const std::size_t row0 = p.nextRow();
    p.play();
    rig.runFor(seconds * 1000);
    const double wall = usage::monotonicSeconds() - t0;
    const double cpu = (usage::cpuSeconds() - cpu0) / wall;
    // Rows become seconds of recording at 250 a second: 40,000 rows are 160 s, which over 10 s of
    // wall time is 16x.
    const double played = static_cast<double>(p.nextRow() - row0) / 250;
    p.pause();
    // With 0.98 of 16 asked for, anything from 15.68x up meets the goal.
    figures::report("player, 16x, played", played / wall, 16, "x", 0.98, figures::Goal::AtLeast);
    // Uses the 99th percentile, so a rare single hiccup does not decide the figure; the worst gap
    // is still given in the note.
    figures::report("player, 16x, batch gap", figures::percentile(gaps, 99), 100, "ms", 1,
                    figures::Goal::AtMost);
    figures::note("%.0f s of the recording in %.1f s, %.2f CPU s/s; batches every %.1f ms "
                  "(median), p99 %.1f ms, worst %.1f ms",
                  played, wall, cpu, figures::median(gaps), figures::percentile(gaps, 99),
                  *std::max_element(gaps.begin(), gaps.end()));
    plot.closePlayer();
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // At least one second, so 0, a negative number or text that atoi reads as 0 still gives a
    // stretch to divide by.
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (mode == QLatin1String("windows"))
        return windows(seconds);
    if (mode == QLatin1String("player"))
        return player(seconds);
    std::fprintf(stderr, "usage: bench_plot windows|player [SECONDS]\n");
    return 2;
}
