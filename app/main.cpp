#include "broker_link.h"
#include "command_line.h"
#include "display_guard.h"
#include "emergency_stop.h"
#include "fleet_main.h"
#include "form1.h"
#include "gamepad_switch.h"
#include "kept_settings.h"
#include "played_log.h"
#include "plot_link.h"
#include "port_listing.h"
#include "recording_index.h"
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
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <functional>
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

// Calls `then` once, when `window` is first exposed: the window manager has put it on the
// screen, so that what is placed relative to it goes where it will stay.
class OnFirstExpose : public QObject {
public:
    OnFirstExpose(QWindow *window, std::function<void()> then)
        : QObject(window), then_(std::move(then)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, watched, std::move(then_));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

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

    // A recording to play is looked at before any window, as the files above are.
    if (!options.playPath.isEmpty()) {
        RecordingIndex recording;
        PlayedLog playedLog;
        if (!recording.open(options.playPath, &error) ||
            (!options.playLogPath.isEmpty() && !playedLog.read(options.playLogPath, &error))) {
            std::fprintf(stderr, "robot-compass: --play: %s\n", qPrintable(error));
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
    if (command.options.fleet)
        return runFleetView(*command.options.fleet);
    // Outlives the window, whose scans and exchanges it is told of to the end.
    std::unique_ptr<BrokerLink> broker;
    Form1 form(command.options.ports);
    form.linkSession().setReconnect(command.options.reconnect);
    form.setExchangeLog(std::move(log));
    form.setRecorder(std::move(recorder));
    // Before the first show (a remembered place is the window's first) and before
    // --calibration, which goes over remembered offsets.
    std::unique_ptr<KeptSettings> kept;
    if (command.options.settings) {
        kept = std::make_unique<KeptSettings>(form);
        kept->load();
        QObject::connect(&form, &Form1::windowsClosing, kept.get(), [&kept] { kept->save(); });
    }
    if (command.options.calibration)
        form.calibration().applyRecord(*command.options.calibration);
    if (command.options.mqtt) {
        std::optional<MqttSettings> mqtt = command.options.mqtt;
        // A name given on the command line wins; else the one kept from the last run.
        const bool named = std::any_of(arguments.cbegin(), arguments.cend(), [](const QString &a) {
            return a == QLatin1String("--mqtt-name") || a.startsWith(QLatin1String("--mqtt-name="));
        });
        if (kept && !named && !kept->brokerName().isEmpty())
            mqtt->name = kept->brokerName();
        if (kept)
            kept->setBrokerName(mqtt->name);
        broker = std::make_unique<BrokerLink>(form, *mqtt);
    }
    form.CheckLatchKeys->setChecked(command.options.latchDriveKeys);
    ShutdownSignals shutdownSignals;
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form,
                     &Form1::requestShutdown);
    if (command.options.gamepad) // once the program's own signal handlers are in place
        form.gamepad()->setOn(true);
    form.show();
    if (!command.options.playPath.isEmpty()) {
        QString why;
        if (!form.plot().play(command.options.playPath, command.options.playLogPath, &why)) {
            std::fprintf(stderr, "robot-compass: --play: %s\n", qPrintable(why));
            return CommandLine::kUsageError;
        }
    }
    if (command.options.startPort > 0) {
        const QString port = QString::number(command.options.startPort);
        const auto start = [&form, port] {
            form.Module1Port->setText(port);
            form.StartButton->click();
        };
        // Once the main window is on the screen: the compass window is placed below it.
        if (QWindow *window = form.windowHandle(); window && !window->isExposed())
            new OnFirstExpose(window, start);
        else
            QTimer::singleShot(0, &form, start);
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
