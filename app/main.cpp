#include "command_line.h"
#include "form1.h"
#include "port_listing.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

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

// The recording the command line asks for, opened before any window: a file that is
// refused ends the program at once, with the reason.
std::unique_ptr<ScanRecorder> openRecording(const LaunchOptions &options, QString *error) {
    auto recorder = std::make_unique<ScanRecorder>();
    if (recorder->open(options.recordPath, options.recordMode, error))
        return recorder;
    *error = QStringLiteral("--record: %1\n").arg(*error);
    if (options.recordMode == RecordFile::Mode::New && QFileInfo::exists(options.recordPath))
        *error += QStringLiteral("Give --record-append to add to it or --record-replace to "
                                 "overwrite it.\n");
    return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    const CommandLine::Result command = readCommandLine(argc, argv);
    if (command.finished) {
        std::fputs(qPrintable(command.out), stdout);
        std::fputs(qPrintable(command.err), stderr);
        return command.exitCode;
    }

    std::unique_ptr<ScanRecorder> recorder;
    if (!command.options.recordPath.isEmpty()) {
        QString error;
        recorder = openRecording(command.options, &error);
        if (!recorder) {
            std::fputs(qPrintable(error), stderr);
            return CommandLine::kUsageError;
        }
    }

    QApplication app(argc, argv);
    setIdentity();
    Form1 form(command.options.ports);
    form.linkSession().setReconnect(command.options.reconnect);
    form.setRecorder(std::move(recorder));
    ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form,
                     &Form1::requestShutdown);
    form.show();
    if (command.options.startPort > 0) {
        const QString port = QString::number(command.options.startPort);
        QTimer::singleShot(0, &form, [&form, port] {
            form.Module1Port->setText(port);
            form.StartButton->click();
        });
    }
    // Ends when both windows are gone.
    return QApplication::exec();
}
