#include "event_wait.h"
#include "pty_peer.h"
#include "sanitizer_build.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// QProcess gives a crashed process's signal as its exit code.
void verifyEnding(const QProcess &probe, int signalNumber, int exitStatus) {
    if (signalNumber != 0 && !sanitizerEndsOn(signalNumber)) {
        QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
        QCOMPARE(probe.exitCode(), signalNumber);
    } else {
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), signalNumber != 0 ? 1 : exitStatus);
    }
}

} // namespace

// Each way out runs in a probe process whose serial device is a pseudo-terminal: what the
// robot would have received after the probe's greeting "[t]" is what its peer has read once
// the probe has gone.
class TestEmergencyStop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void wayOut_data();
    void wayOut();
    void busyLine_data();
    void busyLine();
    void terminationWhileStuck_data();
    void terminationWhileStuck();
};

void TestEmergencyStop::initTestCase() {
    QVERIFY(PtyPeer().isValid());
}

void TestEmergencyStop::wayOut_data() {
    QTest::addColumn<QByteArray>("way");
    QTest::addColumn<int>("raised"); // the signal the "raise" way raises
    QTest::addColumn<QList<QByteArray>>("received");
    QTest::addColumn<int>("signalNumber"); // that ended the probe, 0 if it exited
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QByteArray>("sanitizerReport"); // on standard error, sanitizer builds

    const QList<QByteArray> stop{"s"};
    QTest::newRow("exit() with the link open")
        << QByteArray("exit") << 0 << stop << 0 << 1 << QByteArray();
    QTest::newRow("abort") << QByteArray("abort") << 0 << stop << SIGABRT << 0 << QByteArray();
    QTest::newRow("uncaught exception")
        << QByteArray("uncaught") << 0 << stop << SIGABRT << 0 << QByteArray();
    QTest::newRow("segmentation fault") << QByteArray("segfault") << 0 << stop << SIGSEGV << 0
                                        << QByteArray("AddressSanitizer: SEGV");
    // Handled on the alternate stack: the overflowed one has no room for a handler.
    QTest::newRow("stack overflow") << QByteArray("stack-overflow") << 0 << stop << SIGSEGV << 0
                                    << QByteArray("AddressSanitizer: stack-overflow");
    const struct {
        const char *name;
        int number;
    } fatal[] = {{"SIGBUS", SIGBUS},      {"SIGILL", SIGILL},   {"SIGFPE", SIGFPE},
                 {"SIGSYS", SIGSYS},      {"SIGTRAP", SIGTRAP}, {"SIGXCPU", SIGXCPU},
                 {"SIGSTKFLT", SIGSTKFLT}};
    for (const auto &signal : fatal) {
        QTest::addRow("%s", signal.name)
            << QByteArray("raise") << signal.number << stop << signal.number << 0
            << (signal.number == SIGBUS   ? QByteArray("AddressSanitizer: BUS")
                : signal.number == SIGFPE ? QByteArray("AddressSanitizer: FPE")
                                          : QByteArray());
    }
    QTest::newRow("link closed before the exit")
        << QByteArray("closed-first") << 0 << QList<QByteArray>() << 0 << 0 << QByteArray();
    QTest::newRow("no link opened")
        << QByteArray("never-opened") << 0 << QList<QByteArray>() << 0 << 0 << QByteArray();
}

void TestEmergencyStop::wayOut() {
    QFETCH(QByteArray, way);
    QFETCH(int, raised);
    QFETCH(QList<QByteArray>, received);
    QFETCH(int, signalNumber);
    QFETCH(int, exitStatus);
    QFETCH(QByteArray, sanitizerReport);

    PtyPeer robot;
    QProcess probe;
    probe.start(QStringLiteral(EMERGENCY_STOP_PROBE),
                {QString::fromLatin1(way), robot.slavePath(), QString::number(raised)});
    QVERIFY(probe.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, 20000));
    // Whatever the probe wrote before it went is read before the line's close.
    QVERIFY(robot.waitForHangUps(1));

    QCOMPARE(robot.commands().mid(1), received);
    // The handlers leave the way out as it was: the same signal, or the same exit status.
    verifyEnding(probe, signalNumber, exitStatus);
    if (sanitizerEndsOn(signalNumber)) {
        const QByteArray errors = probe.readAllStandardError();
        QVERIFY2(errors.contains(sanitizerReport), errors.constData());
    }
}

void TestEmergencyStop::busyLine_data() {
    QTest::addColumn<QByteArray>("way");
    QTest::addColumn<QByteArray>("received"); // after the filler, if any
    // A "[s]" inside an unfinished frame would be part of it: the frame is closed first.
    QTest::newRow("abort with a frame half written")
        << QByteArray("open-frame") << QByteArray("[t][[iC0]][s]");
    // A full line is waited for briefly, not taken for a failure (\0 bytes filled it).
    QTest::newRow("abort with the line full") << QByteArray("full-line") << QByteArray("[s]");
}

// The line here is a pipe, which the test leaves unread for a moment: exactly what the robot
// would have received, bytes and all, is what the pipe holds once the probe has gone.
void TestEmergencyStop::busyLine() {
    QFETCH(QByteArray, way);
    QFETCH(QByteArray, received);
    // In "full-line" the robot reads nothing for a moment after the crash.
    const int readAfterMs = way == "full-line" ? 100 : 0;

    int line[2];
    QCOMPARE(::pipe(line), 0);
    const pid_t probe = ::fork();
    QVERIFY(probe >= 0);
    if (probe == 0) {
        ::dup2(line[1], STDOUT_FILENO);
        ::close(line[0]);
        ::close(line[1]);
        ::execl(EMERGENCY_STOP_PROBE, EMERGENCY_STOP_PROBE, way.constData(), "/dev/stdout",
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(line[1]);
    ::poll(nullptr, 0, readAfterMs);
    QByteArray got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(line[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(line[0]);
    int status = 0;
    QCOMPARE(::waitpid(probe, &status, 0), probe);

    // What filled the line before the stop, if anything, is not the robot's business here.
    const qsizetype filler = got.lastIndexOf('\0') + 1;
    QCOMPARE(got.mid(filler), received);
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGABRT);
}

void TestEmergencyStop::terminationWhileStuck_data() {
    QTest::addColumn<bool>("stuck"); // in open() of a FIFO, or the event loop free
    QTest::addColumn<QList<int>>("sent");
    QTest::addColumn<QList<QByteArray>>("received");
    QTest::addColumn<int>("signalNumber"); // that ended the probe, 0 if it exited
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");

    // The grace (5 s) lets an orderly close finish before the emergency path.
    QTest::newRow("SIGTERM, stuck: the grace runs out")
        << true << QList<int>{SIGTERM} << QList<QByteArray>{"s"} << SIGTERM << 4500 << 8000;
    QTest::newRow("SIGTERM then SIGINT, stuck: at once")
        << true << QList<int>{SIGTERM, SIGINT} << QList<QByteArray>{"s"} << SIGINT << 0 << 2000;
    // The event loop serves the request: the link closes the orderly way, the process exits.
    QTest::newRow("SIGTERM, not stuck")
        << false << QList<int>{SIGTERM} << QList<QByteArray>() << 0 << 0 << 2000;
}

void TestEmergencyStop::terminationWhileStuck() {
    QFETCH(bool, stuck);
    QFETCH(QList<int>, sent);
    QFETCH(QList<QByteArray>, received);
    QFETCH(int, signalNumber);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    PtyPeer robot;
    QProcess probe;
    // At their default action, even when this test runs with SIGINT ignored (a script's
    // background job).
    probe.setChildProcessModifier([sent] {
        for (const int signalNumber : sent)
            ::signal(signalNumber, SIG_DFL);
    });
    probe.start(QStringLiteral(EMERGENCY_STOP_PROBE),
                {QStringLiteral("stuck-in-open"), robot.slavePath(), stuck ? fifo : QString()});
    QVERIFY(probe.waitForStarted(5000));
    QVERIFY(QTest::qWaitFor([&] { return probe.canReadLine(); }, 10000)); // "ready", then open()
    QElapsedTimer clock;
    clock.start();
    for (const int signalNumber : sent)
        ::kill(static_cast<pid_t>(probe.processId()), signalNumber);
    QVERIFY(
        QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, atMostMs + 2000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY(robot.waitForHangUps(1));

    QCOMPARE(robot.commands().mid(1), received);
    verifyEnding(probe, signalNumber, 0);
    QVERIFY2(elapsed >= atLeastMs && elapsed <= atMostMs, QByteArray::number(elapsed));
}

QTEST_GUILESS_MAIN(TestEmergencyStop)
#include "test_emergency_stop.moc"
