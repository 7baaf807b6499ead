#include "command_line.h"

#include <QCoreApplication>

CommandLine::CommandLine()
    : portOption_(QStringLiteral("port"),
                  QStringLiteral("Port number N (1 to 40) opens DEVICE instead of "
                                 "/dev/ttyS<N-1>. May be given more than once."),
                  QStringLiteral("N=DEVICE")),
      listPortsOption_(QStringLiteral("list-ports"),
                       QStringLiteral("List the serial devices found and the device each port "
                                      "number opens, then exit.")) {
    parser_.setApplicationDescription(
        QStringLiteral("Drives a Kestro robot over a serial line and shows its compass."));
    parser_.addHelpOption();
    parser_.addVersionOption();
    parser_.addOptions({portOption_, listPortsOption_});
}

bool CommandLine::readOptions(LaunchOptions *options, QString *error) const {
    for (const QString &spec : parser_.values(portOption_)) {
        QString why;
        if (!options->ports.addMapping(spec, &why)) {
            *error = QStringLiteral("--port: %1").arg(why);
            return false;
        }
    }
    options->listPorts = parser_.isSet(listPortsOption_);
    return true;
}

CommandLine::Result CommandLine::parse(const QStringList &arguments) {
    Result result;
    auto usageError = [&result](const QString &text) {
        result.finished = true;
        result.exitCode = kUsageError;
        result.err = text + QStringLiteral("\nTry --help.\n");
        return result;
    };

    if (!parser_.parse(arguments))
        return usageError(parser_.errorText());
    if (parser_.isSet(QStringLiteral("help"))) {
        result.finished = true;
        result.out = parser_.helpText();
        return result;
    }
    if (parser_.isSet(QStringLiteral("version"))) {
        result.finished = true;
        result.out = QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                   QCoreApplication::applicationVersion());
        return result;
    }
    if (!parser_.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument: %1").arg(parser_.positionalArguments().first()));

    QString error;
    if (!readOptions(&result.options, &error))
        return usageError(error);
    return result;
}
