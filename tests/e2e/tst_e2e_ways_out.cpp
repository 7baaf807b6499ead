#include "event_wait.h"
#include "pty_peer.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

namespace {

enum class WayOut {
    Sighup,      // the terminal that started the program was closed
    Sigterm,     // the session ends, or kill
    DisplayLost, // the X server went away: Qt calls exit(1) from inside the event loop
    Segfault,    // a crash
    Abort,       // a fatal error
};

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
};

void TestWaysOut::initTestCase() {
    QVERIFY(PtyPeer().isValid());
    // The crashes below must not leave core files behind in the build tree.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

void TestWaysOut::robotStoppedOnEveryWayOut_data() {
    QTest::addColumn<WayOut>("way");
    QTest::addColumn<QList<QByteArray>>("last"); // what the robot gets last
    QTest::addColumn<int>("endingSignal");       // that ends the program, 0 if it exits
    QTest::addColumn<int>("exitCode");

    // Through the event loop: the closing sequence, as after "Stop".
    QTest::newRow("SIGHUP") << WayOut::Sighup << kClosingSequence << 0 << 0;
    QTest::newRow("SIGTERM") << WayOut::Sigterm << kClosingSequence << 0 << 0;
    // No event loop left to run it: the stop alone, written straight to the device.
    QTest::newRow("display lost") << WayOut::DisplayLost << QList<QByteArray>{"s"} << 0 << 1;
    QTest::newRow("SIGSEGV") << WayOut::Segfault << QList<QByteArray>{"s"} << SIGSEGV << 0;
    QTest::newRow("SIGABRT") << WayOut::Abort << QList<QByteArray>{"s"} << SIGABRT << 0;
}

void TestWaysOut::robotStoppedOnEveryWayOut() {
    QFETCH(WayOut, way);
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
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ROBOT_COMPASS_EXE),
                  {"--port", "1=" + robot.slavePath(), "--start", "1"});
    QVERIFY(program.waitForStarted(5000));

    // The run is on: greeted, set up and scanning.
    QVERIFY(waitUntil([&] { return robot.commands().contains("[iC0?6]"); }, 10000));
    const qsizetype mark = robot.commands().size();

    switch (way) {
    case WayOut::Sighup:
        ::kill(static_cast<pid_t>(program.processId()), SIGHUP);
        break;
    case WayOut::Sigterm:
        program.terminate();
        break;
    case WayOut::DisplayLost:
        display.stop();
        break;
    case WayOut::Segfault:
        ::kill(static_cast<pid_t>(program.processId()), SIGSEGV);
        break;
    case WayOut::Abort:
        ::kill(static_cast<pid_t>(program.processId()), SIGABRT);
        break;
    }
    QVERIFY(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 10000));
    // Whatever the program wrote before it went is read before the line's close.
    QVERIFY(robot.waitForHangUps(1));

    const QList<QByteArray> after = robot.commands().mid(mark);
    QVERIFY2(after.size() >= last.size(), after.join(' ').constData());
    QCOMPARE(after.mid(after.size() - last.size()), last);
    if (endingSignal != 0) {
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
    }
}

QTEST_GUILESS_MAIN(TestWaysOut)
#include "tst_e2e_ways_out.moc"
