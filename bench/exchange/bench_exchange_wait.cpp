// What waiting costs: CPU seconds per wall second while SendCommand waits for a robot that
// never answers, over a real pseudo-terminal, against the one CPU second per second that a
// spinning wait would burn. Goal: under 0.02.
#include "command_exchange.h"
#include "figures.h"
#include "process_usage.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int commands = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;

    PtyPeer silentRobot;
    QtSerialPort port;
    CommandExchange exchange(port);
    if (!exchange.openPort(silentRobot.slavePath())) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(silentRobot.slavePath()));
        return 1;
    }

    QElapsedTimer wall;
    wall.start();
    const double cpu0 = usage::cpuSeconds();
    int timedOut = 0;
    for (int i = 0; i < commands; ++i)
        timedOut += exchange.SendCommand(QStringLiteral("[iC0?6]")) == ExchangeOutcome::TimedOut;
    const double cpu = usage::cpuSeconds() - cpu0;
    const double seconds = wall.nsecsElapsed() / 1e9;

    figures::report("wait, unanswered", cpu / seconds, 1.0, "CPU s/s", 0.02);
    figures::note("%d of %d SendCommand timed out, %.3f s wall (%.1f ms each), %.4f s CPU",
                  timedOut, commands, seconds, 1000.0 * seconds / commands, cpu);
    return 0;
}
