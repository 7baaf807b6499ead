// Start-up: from launch to the main window's first paint, against a bare Qt Widgets program
// that shows one empty window, both on the offscreen platform in fresh processes, taken in
// turns. Goal: under 1.5 times the bare program.
#include "figures.h"
#include "process_usage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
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
    return 0;
}
