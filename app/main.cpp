#include "command_line.h"
#include "form1.h"
#include "port_listing.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

namespace {

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("robot-compass"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ROBOT_COMPASS_VERSION));
}

// Everything that can be answered without a window system is answered here, under a
// QCoreApplication: a QApplication needs a display before it reads a single argument.
CommandLine::Result readCommandLine(int argc, char *argv[]) {
    QCoreApplication core(argc, argv);
    setIdentity();
    CommandLine commandLine;
    CommandLine::Result result = commandLine.parse(QCoreApplication::arguments());
    if (!result.finished && result.options.listPorts) {
        result.finished = true;
        result.out = PortListing::text(PortListing::availableDevices(), result.options.ports);
    }
    return result;
}

} // namespace

int main(int argc, char *argv[]) {
    const CommandLine::Result command = readCommandLine(argc, argv);
    if (command.finished) {
        std::fputs(qPrintable(command.out), stdout);
        std::fputs(qPrintable(command.err), stderr);
        return command.exitCode;
    }

    QApplication app(argc, argv);
    setIdentity();
    Form1 form(command.options.ports);
    ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form,
                     &Form1::requestShutdown);
    form.show();
    // Ends when both windows are gone.
    return QApplication::exec();
}
