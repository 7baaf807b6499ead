/*
 * Starts the built program as a child process and checks its exit code, standard output and
 * standard error. The tests go through run(), which hides the display unless it is given an
 * environment, except for windowsStillStartAfterTheCommandLine, which handles its own process
 * because it has to look at the program while it runs. Expected exit codes are 0 for a request
 * that was answered or a normal end, and 2 for a refusal. Slots ending in _data supply the rows
 * that the slot of the same name fetches by column name.
 */
#include "version.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The program's command line, run as the operator would run it: over SSH, with no display
// and no Qt platform chosen.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void listPortsShowsMapping();
    void badPortMapping_data();
    void badPortMapping();
    void windowsStillStartAfterTheCommandLine_data();
    void windowsStillStartAfterTheCommandLine();
    void recordingRefused_data();
    void recordingRefused();
    void calibrationRefused_data();
    void calibrationRefused();
    void noDisplaySaysSoInOneLine_data();
    void noDisplaySaysSoInOneLine();

private:
    // An exitCode of -1 means there was no normal exit: the program did not start, crashed or ran
    // out of time. It matches neither 0 nor 2, so the comparison in the test fails.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &arguments,
            const QProcessEnvironment &environment = QProcessEnvironment());
};

namespace {

// DISPLAY and WAYLAND_DISPLAY are set to empty strings here, not removed; noDisplaySaysSoInOneLine
// removes them itself to get the unset case.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    return env;
}

} // namespace

TestCli::Run TestCli::run(const QStringList &arguments, const QProcessEnvironment &environment) {
    QProcess process;
    // An empty environment is the default argument and stands for withoutDisplay(), so a caller
    // cannot ask for a truly empty one.
    process.setProcessEnvironment(environment.isEmpty() ? withoutDisplay() : environment);
    process.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
    Run result;
    // False after 20 s, and also when the program could not be started. The second wait lets the
    // killed process end before the QProcess is destroyed; the result keeps its -1.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // The exit code means nothing after a crash, so it is left at -1, but the output is still
    // collected for the failure message.
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

void TestCli::helpAndVersion_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("help") << "--help"
                          << QStringList{"--port", "N=DEVICE", "--list-ports", "--version",
                                         "--no-reconnect"};
    // The same help is asked for again, so that a missing driving option fails under a row name of
    // its own.
    QTest::newRow("help, driving") << "--help" << QStringList{"--gamepad", "--latch-drive-keys"};
    // The version from the build, not a copy of it: the package and --version must agree.
    QTest::newRow("version") << "--version"
                             << QStringList{QStringLiteral("robot-compass %1\n")
                                                .arg(QLatin1String(build_info::version))};
}

void TestCli::helpAndVersion() {
    QFETCH(QString, option);
    QFETCH(QStringList, expected);
    // run() hides the display, so an exit code of 0 also shows that these options are answered
    // without one.
    const Run result = run({option});
    QCOMPARE(result.exitCode, 0);
    for (const QString &text : expected)
        QVERIFY2(result.out.contains(text), qPrintable(result.out));
}

void TestCli::listPortsShowsMapping() {
    // Two mappings in one call: the second must add to the first, not replace it. The last line
    // expected below gives the rule for unmapped numbers, by which 5 would be /dev/ttyS4.
    const Run result = run({"--port", "3=/dev/ttyUSB7", "--port", "12=/tmp/robot", "--list-ports"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(QLatin1String("3: /dev/ttyUSB7")), qPrintable(result.out));
    QVERIFY2(result.out.contains(QLatin1String("12: /tmp/robot")), qPrintable(result.out));
    QVERIFY2(result.out.contains(QLatin1String("other numbers N: /dev/ttyS<N-1>")),
             qPrintable(result.out));
}

void TestCli::badPortMapping_data() {
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("port 0") << QStringList{"--port", "0=/dev/ttyUSB0"};
    QTest::newRow("port 41") << QStringList{"--port", "41=/dev/ttyUSB0"};
    QTest::newRow("no device") << QStringList{"--port", "3="};
    QTest::newRow("no number") << QStringList{"--port", "/dev/ttyUSB0"};
    QTest::newRow("letters") << QStringList{"--port", "x=/dev/ttyUSB0"};
    // The valid first mapping must not hide the bad second one.
    QTest::newRow("second one bad") << QStringList{"--port", "1=/dev/a", "--port", "99=/dev/b"};
    QTest::newRow("unknown option") << QStringList{"--baud", "9600"};
    // Listed by Qt's stock help option but never answered: it must not start the program.
    QTest::newRow("help with Qt's options") << QStringList{"--help-all"};
}

void TestCli::badPortMapping() {
    QFETCH(QStringList, arguments);
    // With --list-ports added, arguments that were accepted by mistake would print the mapping and
    // end with 0, which both the exit code and the empty output below would catch.
    const Run result = run(arguments + QStringList{"--list-ports"});
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    QVERIFY(!result.err.trimmed().isEmpty());
}

// Rows with true get the offscreen platform through the environment; rows with false name it in
// their arguments. Either way no real display is needed.
void TestCli::windowsStillStartAfterTheCommandLine_data() {
    QTest::addColumn<bool>("platformFromEnvironment");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("QT_QPA_PLATFORM") << true << QStringList{"--port", "3=/dev/null"};
    // Qt's own options are the toolkit's to read, after ours.
    QTest::newRow("-platform") << false
                               << QStringList{"-platform", "offscreen", "--port", "3=/dev/null"};
    QTest::newRow("--platform and -reverse")
        << false << QStringList{"--port", "3=/dev/null", "--platform", "offscreen", "-reverse"};
    // SDL started for the pad leaves SIGTERM to the program: it still ends normally.
    QTest::newRow("--gamepad, --latch-drive-keys")
        << true << QStringList{"--port", "3=/dev/null", "--gamepad", "--latch-drive-keys"};
}

// Reading the command line first must not keep the windows from starting when a display
// is there: the program comes up and ends normally on SIGTERM.
void TestCli::windowsStillStartAfterTheCommandLine() {
    QFETCH(bool, platformFromEnvironment);
    QFETCH(QStringList, arguments);
    QProcess process;
    // This clears any QT_QPA_PLATFORM inherited from the caller, so in the rows with false only
    // the arguments can choose the platform.
    QProcessEnvironment env = withoutDisplay();
    if (platformFromEnvironment)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
    QVERIFY(process.waitForStarted());
    // Still running after a moment: it did not end at the command line.
    QVERIFY(!process.waitForFinished(1500));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(10000));
    // A process ended by an unhandled SIGTERM is reported as CrashExit, so NormalExit shows that
    // the program handled the signal and left by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestCli::recordingRefused_data() {
    // In the arguments, EXISTING stands for a file that is there, NEW for one that is not.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("complaint");

    QTest::newRow("existing file") << QStringList{"--record", "EXISTING"} << "already exists";
    QTest::newRow("append to a file that is no recording")
        << QStringList{"--record", "EXISTING", "--record-append"}
        << "not a robot-compass recording";
    // NEW is replaced inside the argument too, giving a path below new.csv, which does not exist
    // as a folder.
    QTest::newRow("folder missing") << QStringList{"--record", "NEW/x.csv"} << "cannot create";
    QTest::newRow("append and replace")
        << QStringList{"--record", "NEW", "--record-append", "--record-replace"}
        << "exclude each other";
    QTest::newRow("replace without a file") << QStringList{"--record-replace"} << "need --record";
    // The recording target is valid here, so the complaint can only be about the port number.
    QTest::newRow("start on port 0") << QStringList{"--start", "0", "--record", "NEW"} << "--start";
}

void TestCli::recordingRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, complaint);
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("notes.csv"));
    const QString fresh = dir.filePath(QStringLiteral("new.csv"));
    const QByteArray notes = "my own notes\n";
    {
        // The inner scope closes the file, so its bytes are on disk before the program starts.
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    for (QString &argument : arguments)
        argument.replace(QLatin1String("EXISTING"), existing).replace(QLatin1String("NEW"), fresh);

    const Run result = run(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A refusal must not have truncated or extended the file that was there.
    QCOMPARE(file.readAll(), notes);
    // Nor may it leave a new file behind, even in the rows where NEW was a usable target and
    // another option was wrong.
    QVERIFY(!QFile::exists(fresh));
}

void TestCli::calibrationRefused_data() {
    QTest::addColumn<QByteArray>("file"); // empty: no such file
    QTest::addColumn<QString>("complaint");
    QTest::newRow("no such file") << QByteArray() << "--calibration: cannot read";
    QTest::newRow("not a calibration") << QByteArray("my own notes\n") << "no \"format\" line";
    QTest::newRow("decimal comma")
        << QByteArray("format 1\noffset -40,5 25\n") << "line 2: \"-40,5\" is not a number";
}

void TestCli::calibrationRefused() {
    QFETCH(QByteArray, file);
    QFETCH(QString, complaint);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.cal"));
    // With empty content the file is not created, but its path is still passed, which makes the
    // "no such file" row.
    if (!file.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    // Refused before any window: no display is needed to hear why.
    const Run result = run({QStringLiteral("--calibration"), path});
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.err.contains(complaint), qPrintable(result.err));
    // The path must appear in the message, so the operator can tell which file was meant.
    QVERIFY2(result.err.contains(path), qPrintable(result.err));
}

void TestCli::noDisplaySaysSoInOneLine_data() {
    QTest::addColumn<QString>("display"); // DISPLAY; empty: not set
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("why");

    // A display number with no X server behind it.
    int free = 5000;
    // A local X server has a socket here named after its display number. If X5000 exists and X5001
    // does not, the display used is ":5001".
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(free)))
        ++free;
    const QString unreachable = QStringLiteral(":%1").arg(free);
    QTest::newRow("no DISPLAY") << QString() << QStringList() << "DISPLAY is not set";
    QTest::newRow("DISPLAY without a server")
        << unreachable << QStringList()
        << QStringLiteral("DISPLAY %1 cannot be reached").arg(unreachable);
    // DISPLAY is unset here as well, but the reason expected is the platform that was asked for by
    // name.
    QTest::newRow("a platform that cannot start")
        << QString() << QStringList{"-platform", "wayland"}
        << "Qt's platform \"wayland\" did not start";
}

void TestCli::noDisplaySaysSoInOneLine() {
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(QString, why);
    QProcessEnvironment env = withoutDisplay();
    // withoutDisplay() leaves both variables set to empty strings; they are removed so that the
    // first row really has no DISPLAY.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    const Run result = run(arguments + QStringList{"--port", "3=/dev/null"}, env);
    QCOMPARE(result.exitCode, 2); // not abort()'s 134
    QVERIFY(result.out.isEmpty());
    // The newline at the end would give an empty last piece; skipping empty parts makes a one-line
    // message count as 1.
    const QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QString line = lines.first();
    for (const QString &part :
         {QStringLiteral("no display"), why, QStringLiteral("--help"), QStringLiteral("--version"),
          QStringLiteral("--list-ports"), QStringLiteral("robot-sim")})
        QVERIFY2(line.contains(part), qPrintable(line));
    // This word comes from Qt's own message about a platform plugin that fails to start; the
    // program's line must stand in its place.
    QVERIFY2(!line.contains(QLatin1String("Reinstalling")), qPrintable(line));
}

// A main without a GUI application, so the test itself runs where there is no display.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
