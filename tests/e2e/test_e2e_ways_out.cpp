#include "event_wait.h"
#include "pty_peer.h"
#include "sanitizer_build.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

enum class WayOut {
    Signal,        // the row's signal, sent with kill
    DisplayLost,   // the X server went away: Qt calls exit(1) from inside the event loop
    LogReaderGone, // `--log /dev/stdout | head -1`: SIGPIPE at the next line
    LogSizeLimit,  // `ulimit -f` and `--log FILE`: SIGXFSZ once the file is at the limit
};

// The file size limit for LogSizeLimit, and scans whose log lines (four of 25 bytes or more
// each) are well past it.
constexpr rlim_t kLogLimit = 1024;
constexpr int kScansPastLimit = 20;

// Scans the robot was asked for from this index of its commands on.
int scansSince(const QList<QByteArray> &commands, qsizetype mark) {
    int count = 0;
    for (qsizetype i = mark; i < commands.size(); ++i)
        count += commands[i] == "[iC0?6]" ? 1 : 0;
    return count;
}

const QList<QByteArray> kClosingSequence{"s", ".rT=3", ".r+=2"};

// A display of its own for one test: Xvfb, announcing its number on standard output.
class OwnDisplay {
public:
    ~OwnDisplay() { stop(); }
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        server_.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"});
        if (!server_.waitForStarted(5000))
            return false;
        if (!waitUntil([&] { return server_.canReadLine(); }, 10000))
            return false;
        name_ = QLatin1Char(':') + QString::fromLatin1(server_.readLine().trimmed());
        return name_.size() > 1;
    }
    void stop() {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.kill();
        server_.waitForFinished(5000);
    }
    QString name() const { return name_; }

private:
    QProcess server_;
    QString name_;
};

} // namespace

Q_DECLARE_METATYPE(WayOut)

// The real program, started on a pseudo-terminal robot with a run under way, then ended in
// each of the ways a program ends unasked. Whichever way, the robot is stopped.
class TestWaysOut : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void robotStoppedOnEveryWayOut_data();
    void robotStoppedOnEveryWayOut();
    void unansweredStopEndsWithStatus3_data();
    void unansweredStopEndsWithStatus3();
};

void TestWaysOut::initTestCase() {
    QVERIFY(PtyPeer().isValid());
    // The crashes below must not leave core files behind in the build tree.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

void TestWaysOut::robotStoppedOnEveryWayOut_data() {
    QTest::addColumn<WayOut>("way");
    QTest::addColumn<int>("signalNumber");       // sent for WayOut::Signal
    QTest::addColumn<bool>("ignoredAtStart");    // the signal, by the program's parent
    QTest::addColumn<bool>("survives");          // the program goes on scanning, then SIGTERM
    QTest::addColumn<QList<QByteArray>>("last"); // what the robot gets last
    QTest::addColumn<int>("endingSignal");       // that ends the program, 0 if it exits
    QTest::addColumn<int>("exitCode");

    const QList<QByteArray> stop{"s"};
    struct Named {
        const char *name;
        int number;
    };
    // Asked to end from outside: the closing sequence through the event loop, as after
    // "Stop". SIGHUP: the terminal that started the program closed; SIGQUIT: Ctrl+\.
    const Named orderly[] = {
        {"SIGHUP", SIGHUP},    {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGQUIT", SIGQUIT},
        {"SIGUSR1", SIGUSR1},  {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
        {"SIGPROF", SIGPROF},  {"SIGPWR", SIGPWR},   {"SIGIO", SIGIO},     {"SIGRTMIN", SIGRTMIN},
        {"SIGRTMAX", SIGRTMAX}};
    for (const Named &signal : orderly) {
        QTest::addRow("%s", signal.name)
            << WayOut::Signal << signal.number << false << false << kClosingSequence << 0 << 0;
    }
    // A fault or a resource limit: the stop alone, written straight to the device.
    const Named fatal[] = {{"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},
                           {"SIGILL", SIGILL},   {"SIGFPE", SIGFPE},   {"SIGSYS", SIGSYS},
                           {"SIGTRAP", SIGTRAP}, {"SIGXCPU", SIGXCPU}, {"SIGSTKFLT", SIGSTKFLT}};
    for (const Named &signal : fatal) {
        QTest::addRow("%s", signal.name)
            << WayOut::Signal << signal.number << false << false << stop << signal.number << 0;
    }
    // A failed write's signals end nothing: the write fails instead.
    QTest::newRow("SIGPIPE") << WayOut::Signal << int(SIGPIPE) << false << true << kClosingSequence
                             << 0 << 0;
    QTest::newRow("SIGXFSZ") << WayOut::Signal << int(SIGXFSZ) << false << true << kClosingSequence
                             << 0 << 0;
    QTest::newRow("--log /dev/stdout | head -1")
        << WayOut::LogReaderGone << 0 << false << true << kClosingSequence << 0 << 0;
    QTest::newRow("--log FILE past ulimit -f")
        << WayOut::LogSizeLimit << 0 << false << true << kClosingSequence << 0 << 0;
    // Ignored by the parent (nohup): the terminal's close does not end the program.
    QTest::newRow("SIGHUP under nohup")
        << WayOut::Signal << int(SIGHUP) << true << true << kClosingSequence << 0 << 0;
    // No event loop left to run it: the stop alone, written straight to the device.
    QTest::newRow("display lost") << WayOut::DisplayLost << 0 << false << false << stop << 0 << 1;
}

void TestWaysOut::robotStoppedOnEveryWayOut() {
    QFETCH(WayOut, way);
    QFETCH(int, signalNumber);
    QFETCH(bool, ignoredAtStart);
    QFETCH(bool, survives);
    QFETCH(QList<QByteArray>, last);
    QFETCH(int, endingSignal);
    QFETCH(int, exitCode);

    PtyPeer robot;
    robot.setResponder([](const QByteArray &body) -> QByteArray {
        if (body == "[iC0?6]")
            return "<i:01 2C FF 38 00 64>";
        return "<ok>";
    });

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    OwnDisplay display;
    if (way == WayOut::DisplayLost) {
        QVERIFY2(display.start(), "Xvfb did not start (tools/setup-deps.sh installs it)");
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name());
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    QStringList arguments{"--port", "1=" + robot.slavePath(), "--start", "1"};
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The log's reader: a pipe on the program's standard output, read up to one line.
    int logPipe[2] = {-1, -1};
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("exchanges.log"));
    if (way == WayOut::LogReaderGone) {
        QCOMPARE(::pipe(logPipe), 0);
        arguments << "--log"
                  << "/dev/stdout"
                  << "--log-append";
    } else if (way == WayOut::LogSizeLimit) {
        arguments << "--log" << logFile;
    }
    program.setChildProcessModifier([=] {
        // The program starts with the row's signal at its default action (a test run as a
        // script's background job has SIGINT and SIGQUIT ignored), or ignored, as nohup does.
        ::signal(SIGTERM, SIG_DFL);
        if (signalNumber != 0)
            ::signal(signalNumber, ignoredAtStart ? SIG_IGN : SIG_DFL);
        if (way == WayOut::LogReaderGone) {
            ::dup2(logPipe[1], STDOUT_FILENO);
            ::close(logPipe[0]);
            ::close(logPipe[1]);
        } else if (way == WayOut::LogSizeLimit) {
            const rlimit limit{kLogLimit, kLogLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    program.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
    QVERIFY(program.waitForStarted(5000));
    if (logPipe[1] >= 0)
        ::close(logPipe[1]);

    // The run is on: greeted, set up and scanning.
    QVERIFY(waitUntil([&] { return robot.commands().contains("[iC0?6]"); }, 10000));
    const qsizetype mark = robot.commands().size();

    const auto pid = static_cast<pid_t>(program.processId());
    switch (way) {
    case WayOut::Signal:
        ::kill(pid, signalNumber);
        break;
    case WayOut::DisplayLost:
        display.stop();
        break;
    case WayOut::LogReaderGone: {
        char byte = 0;
        while (byte != '\n' && ::read(logPipe[0], &byte, 1) == 1) {
        }
        ::close(logPipe[0]); // as head does after its line
        break;
    }
    case WayOut::LogSizeLimit:
        QVERIFY(waitUntil([&] { return scansSince(robot.commands(), 0) >= kScansPastLimit; }));
        break;
    }
    if (survives) {
        // Scanning goes on after the signal (or the failed write), and the program still
        // ends the orderly way.
        const qsizetype since = robot.commands().size();
        QVERIFY(waitUntil([&] { return scansSince(robot.commands(), since) >= 3; }, 10000));
        QCOMPARE(program.state(), QProcess::Running);
        program.terminate();
    }
    QVERIFY(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
    // Whatever the program wrote before it went is read before the line's close.
    QVERIFY(robot.waitForHangUps(1));

    const QList<QByteArray> after = robot.commands().mid(mark);
    QVERIFY2(after.size() >= last.size(), after.join(' ').constData());
    QCOMPARE(after.mid(after.size() - last.size()), last);
    if (endingSignal != 0 && sanitizerEndsOn(endingSignal)) {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
    } else if (endingSignal != 0) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), endingSignal); // QProcess's exit code of a crash
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
    }
}

void TestWaysOut::unansweredStopEndsWithStatus3_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("robotReads"); // after the start; false: the line fills up
    QTest::newRow("SIGTERM, \"s\" unanswered") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, the robot reads no more") << int(SIGINT) << false;
}

// Ended from outside while the robot does not answer the stop: nobody knows whether it
// stopped, and the exit status says so to the script or session that ended the program.
void TestWaysOut::unansweredStopEndsWithStatus3() {
    QFETCH(int, signalNumber);
    QFETCH(bool, robotReads);
    PtyPeer robot;
    robot.setResponder([](const QByteArray &body) -> QByteArray {
        if (body == "s")
            return {};
        if (body == "[iC0?6]")
            return "<i:01 2C FF 38 00 64>";
        return "<ok>";
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setChildProcessModifier([=] { ::signal(signalNumber, SIG_DFL); });
    program.start(QStringLiteral(ROBOT_COMPASS_EXE),
                  {"--port", "1=" + robot.slavePath(), "--start", "1"});
    QVERIFY(program.waitForStarted(5000));
    QVERIFY(waitUntil([&] { return robot.commands().contains("[iC0?6]"); }, 10000));
    if (!robotReads)
        robot.setReading(PtyPeer::Reading::Not);
    ::kill(static_cast<pid_t>(program.processId()), signalNumber);
    QVERIFY(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 3);
    QVERIFY(program.readAllStandardError().contains("may still be driving"));
    if (!robotReads)
        robot.setReading(PtyPeer::Reading::AtOnce);
    // The stop went all the same, and the closing settings after it.
    QVERIFY(waitUntil([&] { return robot.commands().endsWith(".r+=2"); }));
    QVERIFY(robot.commands().contains("s"));
}

QTEST_GUILESS_MAIN(TestWaysOut)
#include "test_e2e_ways_out.moc"
