#include "form1.h"
#include "port_listing.h"
#include "port_map.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

namespace {

constexpr int kUsageError = 2;

void printErr(const QString &text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stderr);
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("robot-compass"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Drives a Kestro robot over a serial line and shows its compass."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Port number N (1 to 40) opens DEVICE instead of /dev/ttyS<N-1>. "
                       "May be given more than once."),
        QStringLiteral("N=DEVICE"));
    const QCommandLineOption listOption(
        QStringLiteral("list-ports"),
        QStringLiteral("List the serial devices found and the device each port number opens."));
    parser.addOption(portOption);
    parser.addOption(listOption);

    if (!parser.parse(QApplication::arguments())) {
        printErr(parser.errorText());
        printErr(QStringLiteral("Try --help."));
        return kUsageError;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        printErr(
            QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));
        return kUsageError;
    }

    PortMap ports;
    for (const QString &spec : parser.values(portOption)) {
        QString error;
        if (!ports.addMapping(spec, &error)) {
            printErr(QStringLiteral("--port: %1").arg(error));
            return kUsageError;
        }
    }

    if (parser.isSet(listOption)) {
        std::fputs(qPrintable(PortListing::text(PortListing::availableDevices(), ports)), stdout);
        return 0;
    }

    Form1 form(ports);
    ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form,
                     &Form1::requestShutdown);
    form.show();
    // Ends when both windows are gone.
    return QApplication::exec();
}
