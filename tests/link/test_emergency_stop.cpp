#include <QTest>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

// Each way out runs in a probe process whose "serial device" is a pipe: what the robot would
// have received is what the pipe holds once the probe has gone.
class TestEmergencyStop : public QObject {
    Q_OBJECT
private slots:
    void wayOut_data();
    void wayOut();
};

void TestEmergencyStop::wayOut_data() {
    QTest::addColumn<QByteArray>("way");
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<int>("signalNumber"); // that ended the probe, 0 if it exited
    QTest::addColumn<int>("exitStatus");

    QTest::newRow("exit() with the link open") << QByteArray("exit") << QByteArray("[s]") << 0 << 1;
    QTest::newRow("abort") << QByteArray("abort") << QByteArray("[s]") << SIGABRT << 0;
    QTest::newRow("segmentation fault")
        << QByteArray("segfault") << QByteArray("[s]") << SIGSEGV << 0;
    QTest::newRow("bus error") << QByteArray("bus") << QByteArray("[s]") << SIGBUS << 0;
    QTest::newRow("uncaught exception")
        << QByteArray("uncaught") << QByteArray("[s]") << SIGABRT << 0;
    QTest::newRow("link closed before the exit")
        << QByteArray("closed-first") << QByteArray() << 0 << 0;
    // A "[s]" inside an unfinished frame would be part of it: the frame is closed first.
    QTest::newRow("abort with a frame half written")
        << QByteArray("open-frame") << QByteArray("[[iC0]][s]") << SIGABRT << 0;
    // A full line is waited for briefly, not taken for a failure (\0 bytes filled it).
    QTest::newRow("abort with the line full")
        << QByteArray("full-line") << QByteArray("[s]") << SIGABRT << 0;
    QTest::newRow("no link opened") << QByteArray("never-opened") << QByteArray() << 0 << 0;
}

void TestEmergencyStop::wayOut() {
    QFETCH(QByteArray, way);
    QFETCH(QByteArray, received);
    QFETCH(int, signalNumber);
    QFETCH(int, exitStatus);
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
        ::execl(EMERGENCY_STOP_PROBE, EMERGENCY_STOP_PROBE, way.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(line[1]);
    ::poll(nullptr, 0, readAfterMs);
    QByteArray got;
    char buffer[64];
    ssize_t n = 0;
    while ((n = ::read(line[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(line[0]);
    int status = 0;
    QCOMPARE(::waitpid(probe, &status, 0), probe);

    // What filled the line before the stop, if anything, is not the robot's business here.
    const qsizetype filler = got.lastIndexOf('\0') + 1;
    QCOMPARE(got.mid(filler), received);
    // The handlers leave the way out as it was: the same signal, or the same exit status.
    if (signalNumber != 0) {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signalNumber);
    } else {
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), exitStatus);
    }
}

QTEST_APPLESS_MAIN(TestEmergencyStop)
#include "test_emergency_stop.moc"
