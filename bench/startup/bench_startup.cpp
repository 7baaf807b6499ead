// Start-up: from launch to the main window's first paint, against a bare Qt Widgets program
// that shows one empty window, both on the offscreen platform in fresh processes, taken in
// turns (goal: under 1.5 times the bare program); and from outside, the whole program from
// its launch to its first window mapped on an X server of its own, against the serial
// consoles a user would pick instead, CuteCom and GTKTerm, timed the same way (goal: ahead
// of both).
#include "figures.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Times {
    std::vector<double> inProcess; // main() to first paint, us
    std::vector<double> launch;    // process start to first paint, us
    int failures = 0;
};

void launchOnce(const QString &program, Times &times) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    QEventLoop loop;
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    const double launchedAt = usage::monotonicSeconds();
    child.start(program, {});
    loop.exec();

    double sinceMain = 0, paintedAt = 0;
    const QByteArray line = child.readAllStandardOutput();
    if (child.state() != QProcess::NotRunning || child.exitCode() != 0 ||
        std::sscanf(line.constData(), "%lf %lf", &sinceMain, &paintedAt) != 2) {
        child.kill();
        child.waitForFinished();
        ++times.failures;
        return;
    }
    times.inProcess.push_back(sinceMain);
    times.launch.push_back((paintedAt - launchedAt) * 1e6);
}

// An X server of the benchmark's own, without a window manager: a window is mapped when its
// program asks.
class XServer {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int n = 140; n < 200; ++n) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFileInfo::exists(socket) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            display_ = QStringLiteral(":%1").arg(n);
            process_.start(xvfb, {display_, QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1600x1200x24"), QStringLiteral("-nolisten"),
                                  QStringLiteral("tcp")});
            for (int i = 0; i < 100 && process_.state() != QProcess::NotRunning; ++i) {
                if (QFileInfo::exists(socket)) {
                    // The socket is there a moment before the server takes connections.
                    QThread::msleep(300);
                    return true;
                }
                QThread::msleep(50);
            }
            process_.kill();
            process_.waitForFinished();
        }
        return false;
    }
    ~XServer() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(3000))
                process_.kill();
            process_.waitForFinished();
        }
    }
    QString display() const { return display_; }

private:
    QProcess process_;
    QString display_;
};

// Milliseconds from launch to the first window mapped, or a negative number.
double mapTime(const QString &display, const QString &home, const QString &program) {
    QProcess timer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("HOME"), home);
    timer.setProcessEnvironment(environment);
    timer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    timer.start(QStringLiteral(MAP_TIMER_PATH), {program});
    if (!timer.waitForFinished(30000) || timer.exitCode() != 0)
        return -1;
    bool ok = false;
    const double ms = timer.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? ms : -1;
}

void fromOutside(int runs) {
    XServer x;
    const QString cutecom = QStandardPaths::findExecutable(QStringLiteral("cutecom"));
    const QString gtkterm = QStandardPaths::findExecutable(QStringLiteral("gtkterm"));
    if (cutecom.isEmpty() || gtkterm.isEmpty() || !x.start()) {
        figures::note("start-up from outside not measured: it needs Xvfb, cutecom and gtkterm "
                      "(bench/setup-deps.sh installs them)");
        return;
    }
    // One home for all launches, as a user's: the consoles keep their settings there.
    QTemporaryDir home;
    const QStringList programs = {QStringLiteral(ROBOT_COMPASS_PATH), cutecom, gtkterm};
    std::vector<std::vector<double>> times(programs.size());
    int failures = 0;
    for (const QString &program : programs)
        mapTime(x.display(), home.path(), program); // fills the page cache and the settings
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < programs.size(); ++p) {
            const double ms = mapTime(x.display(), home.path(), programs[p]);
            if (ms < 0)
                ++failures;
            else
                times[p].push_back(ms);
        }
    }
    const double ours = figures::median(times[0]);
    const double cute = figures::median(times[1]);
    const double gtk = figures::median(times[2]);
    figures::report("start-up, from outside", ours, std::min(cute, gtk), "ms", 1.0);
    figures::note("launch to the first window mapped on Xvfb (no window manager), median of %d "
                  "launches each, taken in turns: robot-compass %.1f ms, CuteCom %.1f ms, "
                  "GTKTerm %.1f ms; %d launches failed",
                  runs, ours, cute, gtk, failures);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    Times form1, bare, label;
    // One throw-away launch each fills the page cache.
    Times warmUp;
    launchOnce(QStringLiteral(STARTUP_FORM1_PATH), warmUp);
    launchOnce(QStringLiteral(STARTUP_BARE_PATH), warmUp);
    for (int i = 0; i < runs; ++i) {
        launchOnce(QStringLiteral(STARTUP_FORM1_PATH), form1);
        launchOnce(QStringLiteral(STARTUP_BARE_PATH), bare);
        launchOnce(QStringLiteral(STARTUP_LABEL_PATH), label);
    }

    const double form1Main = figures::median(form1.inProcess);
    const double bareMain = figures::median(bare.inProcess);
    figures::report("start-up, in process", form1Main / 1000, bareMain / 1000, "ms", 1.5);
    figures::note("main() to first paint, median of %d fresh processes each: Form1 %.1f ms, "
                  "bare QWidget %.1f ms",
                  int(form1.inProcess.size()), form1Main / 1000, bareMain / 1000);
    const double form1Launch = figures::median(form1.launch);
    const double bareLaunch = figures::median(bare.launch);
    figures::report("start-up, from launch", form1Launch / 1000, bareLaunch / 1000, "ms", 1.5);
    figures::note("process start (libraries loaded) to first paint: Form1 %.1f ms, bare "
                  "QWidget %.1f ms; %d launches failed",
                  form1Launch / 1000, bareLaunch / 1000, form1.failures + bare.failures);
    // The bare window draws no text, so it never loads a font; one label does.
    const double labelMain = figures::median(label.inProcess);
    figures::note("a bare window with one QLabel: %.1f ms in process (%.2f x bare), %.1f ms from "
                  "launch; Form1 against it: %.2f x in process, %.2f x from launch",
                  labelMain / 1000, labelMain / bareMain, figures::median(label.launch) / 1000,
                  form1Main / labelMain, form1Launch / figures::median(label.launch));
#if defined(MAP_TIMER_PATH) && defined(ROBOT_COMPASS_PATH)
    fromOutside(runs);
#else
    figures::note("start-up from outside not measured: built without xcb");
#endif
    return 0;
}
