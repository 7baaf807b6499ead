#pragma once

#include "calibration_file.h"
#include "mqtt_options.h"
#include "port_map.h"
#include "record_file.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks the program to do once it has been read.
struct LaunchOptions {
    // --calibration: read before any window, put in use once the windows exist.
    std::optional<calib::CalibrationRecord> calibration;
    PortMap ports;
    bool listPorts = false;
    bool reconnect = true; // open a lost line again when its device comes back
    int startPort = 0;     // a run to start at once on this port number; 0: none
    QString recordPath;    // empty: no recording
    RecordFile::Mode recordMode = RecordFile::Mode::New;
    QString logPath; // empty: no exchange log
    RecordFile::Mode logMode = RecordFile::Mode::New;
    std::optional<MqttSettings> mqtt; // none: no broker
    bool gamepad = false;             // drive with a gamepad from the start
    bool latchDriveKeys = false;      // a drive key sends one command per press
};

// The program's command line, read before any window system is touched: --help, --version,
// --list-ports and every mistake in the arguments are answered without a display, which is
// the normal case over SSH. Needs a QCoreApplication (for the program's name and version),
// nothing more.
//
// To add an option: declare it in the constructor's table (its help text is what the
// --help output and the manual page show), add a field to LaunchOptions and fill it in
// readOptions().
class CommandLine {
public:
    CommandLine();

    struct Result {
        // Set when the program ends without starting its windows: with this exit code,
        // after printing out (to standard output) and err (to standard error).
        bool finished = false;
        int exitCode = 0;
        QString out;
        QString err;
        LaunchOptions options;
    };

    static constexpr int kUsageError = 2;

    Result parse(const QStringList &arguments);
    // The arguments without the window system's own options (-platform NAME, -style NAME,
    // -reverse, ...), which are left for QApplication to read.
    static QStringList withoutToolkitOptions(const QStringList &arguments);
    QString helpText() const { return parser_.helpText(); }

private:
    bool readOptions(LaunchOptions *options, QString *error) const;
    // A file option with its -append and -replace companions.
    bool readFileOption(const QCommandLineOption &file, const QCommandLineOption &append,
                        const QCommandLineOption &replace, QString *path, RecordFile::Mode *mode,
                        QString *error) const;

    QCommandLineParser parser_;
    QCommandLineOption portOption_;
    QCommandLineOption listPortsOption_;
    QCommandLineOption startOption_;
    QCommandLineOption noReconnectOption_;
    QCommandLineOption recordOption_;
    QCommandLineOption recordAppendOption_;
    QCommandLineOption recordReplaceOption_;
    QCommandLineOption logOption_;
    QCommandLineOption logAppendOption_;
    QCommandLineOption logReplaceOption_;
    QCommandLineOption calibrationOption_;
    MqttOptions mqttOptions_;
    QCommandLineOption gamepadOption_;
    QCommandLineOption latchDriveKeysOption_;
};
