// What waiting costs: CPU seconds per wall second while SendCommand waits for a robot that
// never answers, over a real pseudo-terminal. Goal: under 0.02.
#include "command_exchange.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int commands = argc > 1 ? std::atoi(argv[1]) : 6;

    PtyPeer silentRobot;
    QtSerialPort port;
    CommandExchange exchange(port);
    if (!exchange.openPort(silentRobot.slavePath())) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(silentRobot.slavePath()));
        return 1;
    }

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = cpuSeconds();
    int timedOut = 0;
    for (int i = 0; i < commands; ++i)
        timedOut += exchange.SendCommand(QStringLiteral("[iC0?6]")) == ExchangeOutcome::TimedOut;
    const double cpu = cpuSeconds() - cpu0;
    const double seconds = wall.nsecsElapsed() / 1e9;

    std::printf("unanswered SendCommand: %d of %d timed out, %.3f s wall, %.2f ms wall each\n",
                timedOut, commands, seconds, 1000.0 * seconds / commands);
    std::printf("waiting cost: %.5f CPU s per wall s (goal < 0.02: %.1f%% of the goal)\n",
                cpu / seconds, 100.0 * (cpu / seconds) / 0.02);
    return 0;
}
