/*
 * Turns the program's arguments into a LaunchOptions, or into a finished Result that holds the
 * text to print and the exit code. parse() first drops the toolkit's options, lets parser_ check
 * the syntax and answers help and version; only then does readOptions() check the values, with
 * mqttOptions_ and readFileOption() doing their share. A mistake travels up as false with its
 * reason in *error, and parse() makes a usage error of it. The readers take their answers from the
 * state parser_ keeps, so they mean something only after parser_.parse() has succeeded.
 */
#include "command_line.h"

#include <QCoreApplication>

// A third text names the option's value and so makes the option take one; an option without it is
// a plain flag, for which only isSet() is asked. The members are initialised in the order the
// class declares them, whatever the order here, and an option does nothing until the body adds it
// to parser_.
CommandLine::CommandLine()
    : portOption_(QStringLiteral("port"),
                  QStringLiteral("Port number N (1 to 40) opens DEVICE instead of "
                                 "/dev/ttyS<N-1>. May be given more than once."),
                  QStringLiteral("N=DEVICE")),
      listPortsOption_(QStringLiteral("list-ports"),
                       QStringLiteral("List the serial devices found and the device each port "
                                      "number opens, then exit.")),
      startOption_(QStringLiteral("start"),
                   QStringLiteral("Start a run on port number N at once, as if N were typed "
                                  "into the \"Port\" box and \"Start\" pressed."),
                   QStringLiteral("N")),
      noReconnectOption_(
          QStringLiteral("no-reconnect"),
          QStringLiteral("When the line is lost during a run (the adapter unplugged), leave it "
                         "closed: the run shows the empty disc until \"Stop\". Without this "
                         "option the program tries to open the same device again twice a "
                         "second; when it is back it stops the robot, greets it and sends its "
                         "settings as \"Start\" does, and goes on scanning. No drive command "
                         "is repeated: the robot stays stopped until it is driven again. A port "
                         "that does not open at \"Start\" is likewise tried once only; "
                         "without this option it is tried again every half second and the run "
                         "begins by itself once it opens.")),
      recordOption_(QStringLiteral("record"),
                    QStringLiteral("Record every scan of every run as one row of FILE "
                                   "(comma-separated values with a header row, \".\" as the "
                                   "decimal point; the README lists the columns). Each row is "
                                   "on disk as soon as its scan ends; if FILE cannot be "
                                   "written the recording stops with a message and the run "
                                   "goes on. An existing FILE is refused unless "
                                   "--record-append or --record-replace is given. FILE is a "
                                   "regular file that no other program is writing, or "
                                   "/dev/stdout or a pipe; a named pipe or a device is refused."),
                    QStringLiteral("FILE.csv")),
      recordAppendOption_(QStringLiteral("record-append"),
                          QStringLiteral("With --record: add the rows to the end of FILE if "
                                         "it exists; it must be a recording already.")),
      recordReplaceOption_(QStringLiteral("record-replace"),
                           QStringLiteral("With --record: overwrite FILE if it exists.")),
      logOption_(QStringLiteral("log"),
                 QStringLiteral("Log every command sent to the robot and how it ended (replied "
                                "with its reply, timed-out, not-connected, lost, quitting), and "
                                "the link's events (opened, greeting, closed, lost), one line "
                                "each: microseconds on the monotonic clock, the event, the text "
                                "(the format of robot-sim --trace). Same rules as --record: "
                                "each line on disk at once, a failed write stops the log with "
                                "a message, an existing FILE is refused unless --log-append or "
                                "--log-replace is given, /dev/stdout or a pipe is written "
                                "until its reader falls behind or goes."),
                 QStringLiteral("FILE")),
      logAppendOption_(QStringLiteral("log-append"),
                       QStringLiteral("With --log: add the lines to the end of FILE.")),
      logReplaceOption_(QStringLiteral("log-replace"),
                        QStringLiteral("With --log: overwrite FILE if it exists.")),
      calibrationOption_(
          QStringLiteral("calibration"),
          QStringLiteral("Start with the calibration in FILE in use: its offsets in \"+dx\" "
                         "and \"+dy\" and, if it was saved with \"correct soft iron\" on, its "
                         "soft-iron correction (a file saved by the Calibration window's "
                         "\"Save...\": lines of \"key value\", \".\" as the decimal point). "
                         "A file that cannot be read or is not a calibration ends the program "
                         "with the reason. Without this option the offsets start at \"0\"."),
          QStringLiteral("FILE")),
      gamepadOption_(QStringLiteral("gamepad"),
                     QStringLiteral("Drive with a gamepad, as if \"Gamepad\" were ticked: "
                                    "while the left shoulder button is held, the left stick "
                                    "or the d-pad drives at up to the drive pad's speeds; "
                                    "letting go of it stops the robot, and so does A.")),
      latchDriveKeysOption_(
          QStringLiteral("latch-drive-keys"),
          QStringLiteral("A drive key sends its command once per press and the robot keeps "
                         "it after the key is let go, as if \"Latch drive keys\" were ticked. "
                         "Without this option a key drives only while it is held.")) {
    parser_.setApplicationDescription(
        QStringLiteral("Drives a Kestro robot over a serial line and shows its compass."));
    // Not addHelpOption(): the --help-all it adds is answered only by process(), which exits
    // by itself, and Qt's own options are not read here anyway.
    parser_.addOption(QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                                         QStringLiteral("Displays help on commandline options.")));
    // Adds -v and --version. As parse() and not process() reads the arguments, nothing is printed
    // by Qt: the name "version" is looked up further down.
    parser_.addVersionOption();
    // The help text lists options in the order they are added, so the sequence of these calls is
    // what the user sees: the MQTT options stand between --calibration and --gamepad.
    parser_.addOptions({portOption_, listPortsOption_, startOption_, noReconnectOption_,
                        recordOption_, recordAppendOption_, recordReplaceOption_, logOption_,
                        logAppendOption_, logReplaceOption_, calibrationOption_});
    parser_.addOptions(mqttOptions_.options());
    parser_.addOptions({gamepadOption_, latchDriveKeysOption_});
}

// Checks the values and fills *options field by field, stopping at the first mistake. What was
// read before that mistake stays in *options, so its content counts only when this returns true.
bool CommandLine::readOptions(LaunchOptions *options, QString *error) const {
    // --port may be repeated: values() gives the texts in the order typed, and the first one
    // refused ends the reading.
    for (const QString &spec : parser_.values(portOption_)) {
        QString why;
        if (!options->ports.addMapping(spec, &why)) {
            *error = QStringLiteral("--port: %1").arg(why);
            return false;
        }
    }
    options->listPorts = parser_.isSet(listPortsOption_);
    // The option is the negative of the field: without --no-reconnect the field is true, the same
    // as its default.
    options->reconnect = !parser_.isSet(noReconnectOption_);
    options->gamepad = parser_.isSet(gamepadOption_);
    options->latchDriveKeys = parser_.isSet(latchDriveKeysOption_);

    if (parser_.isSet(startOption_)) {
        // Given more than once, the last --start counts: "--start 2 --start 5" reads as 5.
        const QString text = parser_.value(startOption_);
        bool ok = false;
        const int port = text.toInt(&ok);
        // Both tests are needed: "2x" leaves ok false, while a number that converts well may still
        // lie outside the port range. Without --start this block is skipped and startPort keeps 0,
        // which stands for no run.
        if (!ok || port < PortMap::kFirstPort || port > PortMap::kLastPort) {
            *error = QStringLiteral("--start: \"%1\" is not a port number from %2 to %3")
                         .arg(text)
                         .arg(PortMap::kFirstPort)
                         .arg(PortMap::kLastPort);
            return false;
        }
        options->startPort = port;
    }

    if (parser_.isSet(calibrationOption_)) {
        // The file is read here and not when it is put in use, so that a bad one ends the program
        // before any window exists. An empty record means failure, with the reason in
        // parsed.error.
        const calib::ParsedCalibration parsed =
            calib::loadCalibration(parser_.value(calibrationOption_));
        if (!parsed.record) {
            *error = QStringLiteral("--calibration: %1").arg(parsed.error);
            return false;
        }
        options->calibration = parsed.record;
    }

    // Must come after --start has been read, since the port number is handed on: "--start 7"
    // passes 7, and no --start passes 1.
    if (!mqttOptions_.read(parser_, options->startPort > 0 ? options->startPort : 1, &options->mqtt,
                           error))
        return false;

    // The second call runs only if the first succeeds, so a mistake in the --record options is the
    // one reported even if the --log options hold another; *error has room for one reason.
    return readFileOption(recordOption_, recordAppendOption_, recordReplaceOption_,
                          &options->recordPath, &options->recordMode, error) &&
           readFileOption(logOption_, logAppendOption_, logReplaceOption_, &options->logPath,
                          &options->logMode, error);
}

// Serves --record and --log alike: checks that the three options agree and gives the path and the
// mode. It doesn't touch the disk; whether an existing file is refused is settled when the file is
// opened. Without the file option and its companions the path is empty, which LaunchOptions takes
// as no file, and the mode is New.
bool CommandLine::readFileOption(const QCommandLineOption &file, const QCommandLineOption &append,
                                 const QCommandLineOption &replace, QString *path,
                                 RecordFile::Mode *mode, QString *error) const {
    // The messages build the companions' names from this one, "record" giving "--record-append",
    // so the companions must keep that pattern.
    const QString name = file.names().constFirst();
    const bool appending = parser_.isSet(append);
    const bool replacing = parser_.isSet(replace);
    if (appending && replacing) {
        *error = QStringLiteral("--%1-append and --%1-replace exclude each other").arg(name);
        return false;
    }
    // A companion alone would otherwise be ignored without a word, and the user would believe a
    // file is being written.
    if ((appending || replacing) && !parser_.isSet(file)) {
        *error =
            QStringLiteral("--%1-append and --%1-replace need --%1 %2").arg(name, file.valueName());
        return false;
    }
    *path = parser_.value(file);
    // "--record=" is set but has an empty value. Let through, it would look the same as no
    // --record at all, and the run would go unrecorded with no message.
    if (parser_.isSet(file) && path->isEmpty()) {
        *error = QStringLiteral("--%1: the file name is empty").arg(name);
        return false;
    }
    *mode = appending   ? RecordFile::Mode::Append
            : replacing ? RecordFile::Mode::Replace
                        : RecordFile::Mode::New;
    return true;
}

// Copies the arguments in order and leaves out the toolkit's, which parser_ would refuse as
// unknown. For example, "robot-compass -style fusion --start 3" becomes "robot-compass --start 3".
QStringList CommandLine::withoutToolkitOptions(const QStringList &arguments) {
    // The window system's own options, which QApplication reads (and removes) once it
    // exists: with a value, and without. Qt takes them with one dash or two.
    static const QStringList withValue = {
        QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),    QStringLiteral("style"),
        QStringLiteral("stylesheet"),      QStringLiteral("session"),
        QStringLiteral("display"),         QStringLiteral("geometry"),
        QStringLiteral("title"),           QStringLiteral("name")};
    static const QStringList flags = {QStringLiteral("reverse"), QStringLiteral("widgetcount"),
                                      QStringLiteral("nograb"), QStringLiteral("dograb"),
                                      QStringLiteral("sync")};
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        QString name = argument;
        // The first argument is the program's name and stays in any case, since parser_ skips the
        // first entry of its list. A word without a dash is a value or a stray argument, which is
        // for parser_ to judge.
        if (i == 0 || !name.startsWith(QLatin1Char('-'))) {
            kept << argument;
            continue;
        }
        name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
        // A value option at the very end has no value to skip. It falls through to the flag test,
        // isn't found there and is kept, so that parser_ reports it.
        if (withValue.contains(name) && i + 1 < arguments.size()) {
            ++i; // its value goes with it
            continue;
        }
        if (!flags.contains(name))
            kept << argument;
    }
    return kept;
}

// The order of the tests sets what wins: a syntax error comes before help, help before version,
// and both before the values are checked. So "--start x --help" prints the help with exit code 0,
// while "--start x" alone gives kUsageError.
CommandLine::Result CommandLine::parse(const QStringList &given) {
    const QStringList arguments = withoutToolkitOptions(given);
    Result result;
    // Fills the outer result through the reference and returns a copy of it, so that each failing
    // test can end parse() in one statement.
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
    // No option-less words are taken, so a stray one is a mistake; the first is named.
    if (!parser_.positionalArguments().isEmpty())
        return usageError(
            QStringLiteral("unexpected argument: %1").arg(parser_.positionalArguments().first()));

    QString error;
    if (!readOptions(&result.options, &error))
        return usageError(error);
    // finished is still false, which tells the caller to go on. --list-ports arrives here too, as
    // a field the caller has to act on.
    return result;
}
