#include "command_exchange.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void sleepInEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// The real QSerialPort on a real pseudo-terminal.
class TestQtSerialPort : public QObject {
    Q_OBJECT
private slots:
    void exchangeOverAPseudoTerminal();
    void staleInputIsDiscardedAtOpen();
    void hangUpIsReportedOnceWithoutSpinning();
    void missingDeviceFailsToOpen();
    void writeLeavesWithoutWaitingForTheEventLoop();
};

void TestQtSerialPort::exchangeOverAPseudoTerminal() {
    PtyPeer peer;
    QVERIFY(peer.isValid());
    peer.answerAllWith("ok robot");
    QtSerialPort port;
    CommandExchange exchange(port);
    QVERIFY2(exchange.openPort(peer.slavePath()), qPrintable(exchange.portError()));
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    QCOMPARE(exchange.reply(), QStringLiteral("ok robot"));
    QCOMPARE(exchange.SendCommand(QStringLiteral("[iC0?6]")), ExchangeOutcome::Replied);
    QCOMPARE(peer.received(), QByteArray("[t][[iC0?6]]"));
    QCOMPARE(peer.commands(), QList<QByteArray>({"t", "[iC0?6]"}));
}

void TestQtSerialPort::staleInputIsDiscardedAtOpen() {
    PtyPeer peer;
    QtSerialPort port;
    QVERIFY(port.open(peer.slavePath()));
    port.close();
    // Sent while nobody listens: it sits in the line until the next open.
    peer.send("<stale>");
    sleepInEventLoop(20);
    peer.answerAllWith("fresh");
    CommandExchange exchange(port);
    QVERIFY(exchange.openPort(peer.slavePath()));
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    QCOMPARE(exchange.reply(), QStringLiteral("fresh"));
}

void TestQtSerialPort::hangUpIsReportedOnceWithoutSpinning() {
    PtyPeer peer;
    QtSerialPort port;
    CommandExchange exchange(port);
    QSignalSpy lost(&port, &SerialPort::lost);
    QSignalSpy linkLost(&exchange, &CommandExchange::linkLost);
    QVERIFY(exchange.openPort(peer.slavePath()));

    QTimer::singleShot(20, &peer, [&] { peer.hangUp(); });
    QElapsedTimer wait;
    wait.start();
    // The clock is stopped: only the loss can end this wait.
    exchange.TimerCmdTimeout().stop();
    QCOMPARE(exchange.SendCommand(QStringLiteral("t")), ExchangeOutcome::Lost);
    QVERIFY(!exchange.connected());
    QVERIFY(!port.isOpen());

    const double cpuBefore = cpuSeconds();
    sleepInEventLoop(300);
    const double cpuUsed = cpuSeconds() - cpuBefore;
    QCOMPARE(lost.count(), 1);
    QCOMPARE(linkLost.count(), 1);
    // In words that fit, not the stale system error Qt reports after a hang-up.
    const QString reason = linkLost.first().first().toString();
    QVERIFY2(reason.contains(QLatin1String("went away")), qPrintable(reason));
    // A flood of error signals would keep a core busy for the whole pause.
    QVERIFY2(cpuUsed < 0.1, qPrintable(QStringLiteral("%1 s of CPU").arg(cpuUsed)));
}

void TestQtSerialPort::missingDeviceFailsToOpen() {
    QtSerialPort port;
    CommandExchange exchange(port);
    QVERIFY(!exchange.openPort(QStringLiteral("/nonexistent/robot-tty")));
    QVERIFY(!exchange.connected());
    QVERIFY(!exchange.portError().isEmpty());
}

void TestQtSerialPort::writeLeavesWithoutWaitingForTheEventLoop() {
    // The robot's reply time starts when the command is on the line, so the bytes must not
    // sit in a buffer until the event loop next runs.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
    QtSerialPort port;
    QVERIFY(port.open(QString::fromLocal8Bit(::ptsname(master))));
    QVERIFY(port.write("[t]"));

    pollfd readable{master, POLLIN, 0};
    QCOMPARE(::poll(&readable, 1, 1000), 1); // no event loop runs meanwhile
    char bytes[16] = {};
    QCOMPARE(::read(master, bytes, sizeof bytes), ssize_t(3));
    QCOMPARE(QByteArray(bytes, 3), QByteArray("[t]"));
    port.close();
    ::close(master);
}

QTEST_GUILESS_MAIN(TestQtSerialPort)
#include "test_qt_serial_port.moc"
