// The main window on a run against robot-sim:
//   bench_run idle [SECONDS]        CPU seconds per wall second in the Idle state and while a
//                                   run scans at the default rate; goal under 0.02.
//   bench_run throughput [SECONDS]  scans per second at "Rate" 1 against an exactly timed
//                                   115200-baud line, against the ceiling that 115200 baud 8N1
//                                   sets for one scan's bytes (goal at least 95%), and the
//                                   program's CPU a scan and a second in the same run (goal:
//                                   at most half the figure before repaint pacing).
//   bench_run memory [SCANS]        resident memory after 1,000 and after SCANS scans at
//                                   "Rate" 1 (default 100,000); goal: growth under 1 MiB.
#include "exchange_log.h"
#include "figures.h"
#include "form1_rig.h"
#include "process_usage.h"
#include "scan_recorder.h"
#include "sim_process.h"
#include "threaded_peer.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// 115200 baud, 8N1: ten bit times a byte.
constexpr double kByteSeconds = 10.0 / 115200.0;
constexpr int kWarmUpMs = 1000;
constexpr int kFirstMemoryScans = 1000;
constexpr double kMiB = 1024.0 * 1024.0;
// The program's CPU at "Rate" 1 against the exact line before its repaints were paced to
// the screen's frames (this bench at commit 35c1890, pinned to two CPUs, median of four runs
// of 0.63 to 0.79 ms and 0.137 to 0.163 CPU s/s).
constexpr double kCpuPerScanBefore = 0.68e-3;
constexpr double kCpuPerSecondBefore = 0.154;

const QStringList kPacedSim = {QStringLiteral("--baud-pace"), QStringLiteral("--seed"),
                               QStringLiteral("1")};
const QStringList kUnpacedSim = {QStringLiteral("--seed"), QStringLiteral("1")};

int fail(const QString &why) {
    std::fprintf(stderr, "bench_run: %s\n", qPrintable(why));
    return 1;
}

double cpuPerWallSecond(int ms) {
    const double wall0 = usage::monotonicSeconds(), cpu0 = usage::cpuSeconds();
    Form1Rig::runFor(ms);
    return (usage::cpuSeconds() - cpu0) / (usage::monotonicSeconds() - wall0);
}

int idle(int seconds) {
    SimProcess sim;
    if (!sim.start(kPacedSim))
        return fail(sim.error());
    Form1Rig rig(sim.slavePath());
    rig.runFor(kWarmUpMs);
    const double idleCost = cpuPerWallSecond(seconds * 1000);
    figures::report("wait, Idle state", idleCost, 1.0, "CPU s/s", 0.02);
    figures::note("main window shown, no run, %d s: both timers ticking, nothing sent", seconds);

    if (!rig.start(QStringLiteral("100")))
        return fail(rig.error());
    rig.runFor(kWarmUpMs);
    const long long scans0 = sim.traffic().sensorReplies;
    const double runCost = cpuPerWallSecond(seconds * 1000);
    const long long scans = sim.traffic().sensorReplies - scans0;
    figures::report("wait, run at 100 ms", runCost, 1.0, "CPU s/s", 0.02);
    figures::note("Running, \"Rate\" 100, robot-sim --baud-pace answering: %lld scans in %d s, "
                  "each a redraw",
                  scans, seconds);
    rig.stop();
    return 0;
}

// What one run at "Rate" 1 gave.
struct RateRun {
    double scansPerSecond = 0;
    double cpuPerScan = 0;   // CPU seconds a scan, the robot's thread left out
    double cpuPerSecond = 0; // CPU seconds a wall second, likewise
};

// Scans a second at "Rate" 1 against a device, counting with scans(). The CPU figures are
// this process's, less otherCpu() (the seconds of a robot served by a thread in here).
// switchOn, when given, turns an addition on once the run is going.
RateRun runAtRate1(
    const QString &device, const std::function<long long()> &scans, int seconds, QString *error,
    const std::function<double()> &otherCpu = [] { return 0.0; },
    const std::function<bool(Form1 &)> &switchOn = nullptr) {
    RateRun run;
    Form1Rig rig(device);
    if (!rig.start(QStringLiteral("1"))) {
        *error = rig.error();
        return run;
    }
    if (switchOn && !switchOn(rig.form())) {
        *error = QStringLiteral("the addition did not switch on");
        return run;
    }
    rig.runFor(kWarmUpMs);
    const long long scans0 = scans();
    const double t0 = usage::monotonicSeconds(), cpu0 = usage::cpuSeconds() - otherCpu();
    rig.runFor(seconds * 1000);
    const long long done = scans() - scans0;
    const double wall = usage::monotonicSeconds() - t0;
    const double cpu = usage::cpuSeconds() - otherCpu() - cpu0;
    run.scansPerSecond = done / wall;
    run.cpuPerScan = done > 0 ? cpu / done : 0;
    run.cpuPerSecond = cpu / wall;
    rig.stop();
    return run;
}

// A robot that answers as the simulator does, its replies timed exactly as a 115200-baud
// line would deliver them. It notes how long the program took, after each reply had fully
// arrived, to send its next command.
struct ExactLineRobot {
    std::atomic<long long> sensorReplies{0};
    // Written on the peer's thread, read once the peer is gone.
    std::vector<double> afterAck, afterSensor;
    double replyDoneAt = -1;
    bool lastWasSensor = false;

    ThreadedPeer::Responder responder() {
        return [this](const QByteArray &body) -> QByteArray {
            const double now = usage::monotonicSeconds();
            if (replyDoneAt >= 0 && body == "[iC0?6]" && !lastWasSensor)
                afterAck.push_back(now - replyDoneAt);
            if (replyDoneAt >= 0 && body == "[iC0=2]" && lastWasSensor)
                afterSensor.push_back(now - replyDoneAt);
            QByteArray reply = "<ok>";
            if (body == "t")
                reply = "<ok robot-sim>";
            else if (body == "[iC0?6]")
                reply = "<i:00 00 FE EE 00 27>";
            lastWasSensor = body == "[iC0?6]";
            sensorReplies += lastWasSensor;
            replyDoneAt = now + (body.size() + 2 + reply.size()) * kByteSeconds;
            return reply;
        };
    }
};

// The least any program could do on the same line: plain C++ that writes each scan command
// the moment the reply before it has arrived. Its scans a second are the line's own limit
// on this machine (the pseudo-terminal's hand-overs and the wake-ups on both sides).
double bareClientRate(const QString &device, int seconds) {
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 0;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    const auto exchange = [fd](const QByteArray &command) {
        if (::write(fd, command.constData(), size_t(command.size())) != command.size())
            return false;
        char buffer[256];
        for (;;) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 1000) <= 0)
                return false;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            if (std::memchr(buffer, '>', size_t(n)))
                return true;
        }
    };
    long long scans = 0;
    const double t0 = usage::monotonicSeconds();
    double now = t0;
    while (now - t0 < seconds) {
        if (!exchange("[[iC0=2]]") || !exchange("[[iC0?6]]"))
            break;
        ++scans;
        now = usage::monotonicSeconds();
    }
    ::close(fd);
    return now > t0 ? scans / (now - t0) : 0;
}

// One run of the program at "Rate" 1 against a fresh exactly timed line.
struct ExactRun {
    RateRun rate;
    std::vector<double> lateness, afterAck, afterSensor;
};

ExactRun exactLineRun(int seconds, QString *error,
                      const std::function<bool(Form1 &)> &switchOn = nullptr) {
    ExactRun run;
    ExactLineRobot robot;
    {
        ThreadedPeer peer(robot.responder(), kByteSeconds);
        run.rate = runAtRate1(
            peer.slavePath(), [&] { return robot.sensorReplies.load(); }, seconds, error,
            [&] { return peer.cpuSeconds(); }, switchOn);
        run.lateness = peer.lateness();
    }
    run.afterAck = std::move(robot.afterAck);
    run.afterSensor = std::move(robot.afterSensor);
    return run;
}

// The additions that may run beside the scans: the calibration window's live fit, and
// recording (a CSV row a scan and the exchange log's line a command).
bool calibrationOn(Form1 &form) {
    form.calibrationWindow().showWindow();
    return true;
}

bool recordingOn(Form1 &form, const QString &directory) {
    QString error;
    auto recorder = std::make_unique<ScanRecorder>();
    auto log = std::make_unique<ExchangeLog>();
    if (!recorder->open(directory + QStringLiteral("/scans.csv"), RecordFile::Mode::Replace,
                        &error) ||
        !log->open(directory + QStringLiteral("/exchanges.log"), RecordFile::Mode::Replace,
                   &error)) {
        std::fprintf(stderr, "bench_run: %s\n", qPrintable(error));
        return false;
    }
    form.setRecorder(std::move(recorder));
    form.setExchangeLog(std::move(log));
    return true;
}

void additions(int seconds, double ceiling) {
    // Taken in turns with runs without them, so that the machine's load moves all alike.
    QString error;
    QTemporaryDir directory;
    std::vector<double> without, withCalibration, withRecording;
    long long rows = 0;
    for (int round = 0; round < 2; ++round) {
        without.push_back(exactLineRun(seconds, &error).rate.scansPerSecond);
        withCalibration.push_back(exactLineRun(seconds, &error, calibrationOn).rate.scansPerSecond);
        withRecording.push_back(exactLineRun(seconds, &error, [&](Form1 &form) {
                                    return recordingOn(form, directory.path());
                                }).rate.scansPerSecond);
    }
    QFile csv(directory.path() + QStringLiteral("/scans.csv"));
    if (csv.open(QIODevice::ReadOnly))
        rows = csv.readAll().count('\n') - 1;
    const double base = (without[0] + without[1]) / 2;
    const double calibration = (withCalibration[0] + withCalibration[1]) / 2;
    const double recording = (withRecording[0] + withRecording[1]) / 2;
    figures::report("throughput, calibrating", calibration, base, "scans/s", 0.98,
                    figures::Goal::AtLeast);
    figures::report("throughput, recording", recording, base, "scans/s", 0.98,
                    figures::Goal::AtLeast);
    figures::note("Rate 1 on the exact line, two runs of %d s each in turns, limit: the runs "
                  "without either (%.1f and %.1f scans/s = %.3f of the ceiling); calibrating: "
                  "the calibration window open, its fit live (%.1f, %.1f); recording: --record "
                  "CSV and --log exchange log both on (%.1f, %.1f; %lld rows in the last file)",
                  seconds, without[0], without[1], base / ceiling, withCalibration[0],
                  withCalibration[1], withRecording[0], withRecording[1], rows);
}

int throughput(int seconds) {
    QString error;
    // One scan on the wire: [[iC0=2]], <ok>, [[iC0?6]] and the 21-byte sensor reply.
    constexpr int kScanBytes = 9 + 4 + 9 + 21;
    const double ceiling = 1.0 / (kScanBytes * kByteSeconds);

    // The program against a line timed to the microsecond.
    const ExactRun exactRun = exactLineRun(seconds, &error);
    const RateRun &exact = exactRun.rate;
    const std::vector<double> &lateness = exactRun.lateness;
    double bareRate = 0;
    {
        ExactLineRobot robot;
        ThreadedPeer peer(robot.responder(), kByteSeconds);
        bareRate = bareClientRate(peer.slavePath(), std::max(1, seconds / 2));
    }
    if (exact.scansPerSecond <= 0)
        return fail(error);
    figures::report("throughput, Rate 1", exact.scansPerSecond, ceiling, "scans/s", 0.95,
                    figures::Goal::AtLeast);
    figures::note("one scan on the wire: 9 + 4 + 9 + 21 = %d bytes at %.1f us = %.3f ms; "
                  "measured %.3f ms a scan over %d s against an exact 115200-baud line (bench "
                  "peer; its replies %.1f us late, median)",
                  kScanBytes, kByteSeconds * 1e6, kScanBytes * kByteSeconds * 1e3,
                  1e3 / exact.scansPerSecond, seconds, figures::median(lateness) * 1e6);
    figures::note("reply fully arrived to the next command, as the peer sees it, median: %.3f ms "
                  "after the sensor reply, %.3f ms after the ack",
                  figures::median(exactRun.afterSensor) * 1e3,
                  figures::median(exactRun.afterAck) * 1e3);
    figures::note("the line's own limit: plain C++ writing each command the moment its reply is "
                  "in: %.1f scans/s = %.3f of the ceiling; the program reaches %.3f of that",
                  bareRate, bareRate / ceiling, exact.scansPerSecond / bareRate);

    figures::report("CPU a scan, Rate 1", exact.cpuPerScan * 1e3, kCpuPerScanBefore * 1e3, "ms",
                    0.5, figures::Goal::AtMost);
    figures::report("CPU a second, Rate 1", exact.cpuPerSecond, kCpuPerSecondBefore, "CPU s/s", 0.5,
                    figures::Goal::AtMost);
    figures::note("the same run; the program's threads only (the bench peer's left out); limit: "
                  "the figure before the repaint pacing, measured the same way");

    SimProcess paced;
    if (!paced.start(kPacedSim))
        return fail(paced.error());
    // Gaps are kept from the start; the warm-up's few hundred do not move the medians.
    paced.recordGaps(true);
    const RateRun sim = runAtRate1(
        paced.slavePath(), [&] { return paced.traffic().sensorReplies; }, seconds, &error);
    if (sim.scansPerSecond <= 0)
        return fail(error);
    const SimProcess::Traffic &t = paced.traffic();
    figures::note(
        "against robot-sim --baud-pace: %.1f scans/s = %.3f of the ceiling; robot-sim, "
        "reply to next command, median: ack to [[iC0?6]] %.3f ms (wire %.3f ms), "
        "sensor reply to [[iC0=2]] %.3f ms (wire %.3f ms)",
        sim.scansPerSecond, sim.scansPerSecond / ceiling, figures::median(t.ackToRead) * 1e3,
        (t.ackLength + t.readLength) * kByteSeconds * 1e3, figures::median(t.sensorToSelect) * 1e3,
        (t.sensorLength + t.selectLength) * kByteSeconds * 1e3);
    paced.stop();

    SimProcess unpaced;
    if (!unpaced.start(kUnpacedSim))
        return fail(unpaced.error());
    unpaced.recordGaps(true);
    const RateRun fast = runAtRate1(
        unpaced.slavePath(), [&] { return unpaced.traffic().sensorReplies; }, seconds, &error);
    figures::note("against robot-sim without --baud-pace: %.0f scans/s (%.3f ms a scan); "
                  "sensor reply to [[iC0=2]] %.3f ms, ack to [[iC0?6]] %.3f ms",
                  fast.scansPerSecond, 1e3 / fast.scansPerSecond,
                  figures::median(unpaced.traffic().sensorToSelect) * 1e3,
                  figures::median(unpaced.traffic().ackToRead) * 1e3);
    additions(seconds, ceiling);
    return 0;
}

int memory(long long scans) {
    SimProcess sim;
    if (!sim.start(kPacedSim))
        return fail(sim.error());
    Form1Rig rig(sim.slavePath());
    if (!rig.start(QStringLiteral("1")))
        return fail(rig.error());
    const auto reach = [&sim](long long count) {
        // A stall of ten seconds ends the wait.
        long long last = -1;
        double lastProgress = usage::monotonicSeconds();
        Form1Rig::runUntil(
            [&] {
                const long long now = sim.traffic().sensorReplies;
                if (now != last) {
                    last = now;
                    lastProgress = usage::monotonicSeconds();
                }
                return now >= count || usage::monotonicSeconds() - lastProgress > 10;
            },
            50, 1 << 30);
        return sim.traffic().sensorReplies >= count;
    };
    const double t0 = usage::monotonicSeconds();
    if (!reach(kFirstMemoryScans))
        return fail(QStringLiteral("the scans stopped before %1").arg(kFirstMemoryScans));
    const std::int64_t first = usage::residentBytes();
    const long long firstScans = sim.traffic().sensorReplies;
    if (!reach(scans))
        return fail(QStringLiteral("the scans stopped at %1 of %2")
                        .arg(sim.traffic().sensorReplies)
                        .arg(scans));
    const std::int64_t last = usage::residentBytes();
    const long long lastScans = sim.traffic().sensorReplies;
    const double growth = static_cast<double>(last - first);
    figures::report("memory growth", growth / kMiB, 1.0, "MiB", 1.0);
    figures::note("resident %.2f MiB after %lld scans, %.2f MiB after %lld (%.0f s at \"Rate\" "
                  "1 against robot-sim --baud-pace); %.2f bytes a scan",
                  first / kMiB, firstScans, last / kMiB, lastScans, usage::monotonicSeconds() - t0,
                  growth / double(lastScans - firstScans));
    rig.stop();
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const char *mode = argc > 1 ? argv[1] : "";
    const long long count = argc > 2 ? std::atoll(argv[2]) : 0;
    if (std::strcmp(mode, "idle") == 0)
        return idle(count > 0 ? int(count) : 10);
    if (std::strcmp(mode, "throughput") == 0)
        return throughput(count > 0 ? int(count) : 10);
    if (std::strcmp(mode, "memory") == 0)
        return memory(count > kFirstMemoryScans ? count : 100000);
    std::fprintf(stderr, "usage: bench_run idle [SECONDS] | throughput [SECONDS] | memory "
                         "[SCANS]\n");
    return 2;
}
