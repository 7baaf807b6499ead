#include "broker_connection.h"
#include "command_line.h"
#include "display_guard.h"
#include "emergency_stop.h"
#include "form1.h"
#include "gamepad_switch.h"
#include "port_listing.h"
#include "shutdown_signals.h"
#include "version.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// The exit status of a program whose last run ended with its "s" unanswered: whoever ended
// it (a script's kill, the session) learns that the robot may still be driving.
constexpr int kRobotMayBeDriving = 3;

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("robot-compass"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(build_info::version));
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

// The files the command line asks for are opened before any window: a file that is refused
// ends the program at once, with the reason.
template <typename Writer>
std::unique_ptr<Writer> openFile(const char *option, const QString &path, RecordFile::Mode mode,
                                 QString *error) {
    auto writer = std::make_unique<Writer>();
    if (writer->open(path, mode, error)) {
        if (!error->isEmpty()) // a note, such as a cut last line that was ended
            std::fprintf(stderr, "robot-compass: --%s: %s\n", option, qPrintable(*error));
        error->clear();
        return writer;
    }
    *error = QStringLiteral("--%1: %2\n").arg(QLatin1String(option), *error);
    if (mode == RecordFile::Mode::New && QFileInfo(path).isFile())
        *error += QStringLiteral("Give --%1-append to add to it or --%1-replace to overwrite it.\n")
                      .arg(QLatin1String(option));
    return nullptr;
}

} // namespace

int main(int argc, char *argv[]) {
    // A log on a pipe whose reader has gone, a recording past `ulimit -f`: the write fails
    // and says so, instead of the signal ending the program.
    ShutdownSignals::ignoreWriteFailureSignals();
    const CommandLine::Result command = readCommandLine(argc, argv);
    if (command.finished) {
        std::fputs(qPrintable(command.out), stdout);
        std::fputs(qPrintable(command.err), stderr);
        return command.exitCode;
    }

    const LaunchOptions &options = command.options;
    QString error;
    std::unique_ptr<ScanRecorder> recorder;
    if (!options.recordPath.isEmpty()) {
        recorder = openFile<ScanRecorder>("record", options.recordPath, options.recordMode, &error);
        if (!recorder) {
            std::fputs(qPrintable(error), stderr);
            return CommandLine::kUsageError;
        }
    }
    std::unique_ptr<ExchangeLog> log;
    if (!options.logPath.isEmpty()) {
        log = openFile<ExchangeLog>("log", options.logPath, options.logMode, &error);
        if (!log) {
            std::fputs(qPrintable(error), stderr);
            return CommandLine::kUsageError;
        }
    }

    // From here on, however the process ends, an open link's robot gets "[s]".
    EmergencyStop::install();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    DisplayGuard displayGuard(arguments);
    QApplication app(argc, argv);
    displayGuard.release();
    setIdentity();
    // Ties the windows to the installed desktop entry (its name and icon on Wayland).
    QGuiApplication::setDesktopFileName(QString::fromLatin1(build_info::appId));
    // The installed icon from the hicolor theme, for window managers that take it from the
    // window (X11); none when run from the build folder.
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(build_info::appId)));
    // Outlives the window, whose scans and exchanges it is told of to the end.
    std::unique_ptr<BrokerConnection> broker;
    Form1 form(command.options.ports);
    form.linkSession().setReconnect(command.options.reconnect);
    form.setExchangeLog(std::move(log));
    form.setRecorder(std::move(recorder));
    if (command.options.calibration)
        form.calibration().applyRecord(*command.options.calibration);
    if (command.options.mqtt)
        broker =
            std::make_unique<BrokerConnection>(form, *command.options.mqtt, command.options.ports);
    form.CheckLatchKeys->setChecked(command.options.latchDriveKeys);
    ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form,
                     &Form1::requestShutdown);
    if (command.options.gamepad) // once the program's own signal handlers are in place
        form.gamepad()->setOn(true);
    form.show();
    if (command.options.startPort > 0) {
        const QString port = QString::number(command.options.startPort);
        QTimer::singleShot(0, &form, [&form, port] {
            form.Module1Port->setText(port);
            form.StartButton->click();
        });
    }
    // Ends when both windows are gone.
    const int status = QApplication::exec();
    if (status == 0 && form.linkSession().robotMayBeDriving()) {
        std::fputs("robot-compass: the robot did not answer the stop (\"s\"): it may still be "
                   "driving\n",
                   stderr);
        return kRobotMayBeDriving;
    }
    return status;
}
