#include "command_exchange.h"
#include "cpu_time.h"
#include "emergency_stop.h"
#include "event_wait.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

// The real QSerialPort on a real pseudo-terminal.
class TestQtSerialPort : public QObject {
    Q_OBJECT
private slots:
    void exchangeOverAPseudoTerminal();
    void staleInputIsDiscardedAtOpen();
    void hangUpIsReportedOnceWithoutSpinning();
    void missingDeviceFailsToOpen();
    void writeLeavesWithoutWaitingForTheEventLoop();
    void fullLineIsWaitedForNotLost();
    void unsentRestIsDroppedAndItsFrameClosed();
    void drainWaitsForTheLineWithinItsTime();
    void stopWaitsBehindAtMostOneReplyTime_data();
    void stopWaitsBehindAtMostOneReplyTime();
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
    runEvents(20);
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
    runEvents(300);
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

void TestQtSerialPort::fullLineIsWaitedForNotLost() {
    // A robot that reads nothing for a while: the pseudo-terminal fills and write(2) returns
    // EAGAIN. That is backpressure; the frame goes on when the robot reads again.
    PtyPeer peer;
    peer.setReading(PtyPeer::Reading::Not);
    QtSerialPort port;
    QSignalSpy lost(&port, &SerialPort::lost);
    QVERIFY(port.open(peer.slavePath()));
    const QByteArray body(70000, 'x');
    QVERIFY(port.write("[" + body + "]"));
    QVERIFY(port.write("[s]"));
    runEvents(200);
    QVERIFY(port.isOpen());
    QCOMPARE(lost.count(), 0);
    QVERIFY(port.pendingBytes() > 0); // more than the line holds
    // A crash now would have to close the frame before its "[s]".
    QCOMPARE(EmergencyStop::openBrackets(), 1);

    peer.setReading(PtyPeer::Reading::AtOnce);
    QVERIFY(peer.waitForCommands(2));
    // Each whole, and the stop a frame of its own.
    QCOMPARE(peer.commands(), QList<QByteArray>({body, "s"}));
    QCOMPARE(port.pendingBytes(), 0);
    QCOMPARE(EmergencyStop::openBrackets(), 0);
    QCOMPARE(lost.count(), 0);
    QVERIFY(port.isOpen());
}

void TestQtSerialPort::unsentRestIsDroppedAndItsFrameClosed() {
    // A frame that the full line has taken only part of, and that nobody waits for any more:
    // its rest is dropped, its frame closed, and the stop after it is a frame of its own.
    PtyPeer peer;
    peer.setReading(PtyPeer::Reading::Not);
    QtSerialPort port;
    QVERIFY(port.open(peer.slavePath()));
    const QByteArray body(70000, 'x');
    QVERIFY(port.write("[" + body + "]"));
    runEvents(100);
    const qsizetype unsent = port.unsentBytes();
    QVERIFY(unsent > 0);
    QCOMPARE(port.dropUnsent(), unsent);
    QVERIFY(port.write("[s]"));
    peer.setReading(PtyPeer::Reading::AtOnce);
    QVERIFY(peer.waitForCommands(2));
    QCOMPARE(peer.commands().size(), 2);
    // What the line took: all of the frame but its unsent rest, less its opening "[".
    QCOMPARE(peer.commands()[0], body.left(body.size() + 2 - unsent - 1));
    QCOMPARE(peer.commands()[1], QByteArray("s"));
    QCOMPARE(port.pendingBytes(), 0);
    QCOMPARE(EmergencyStop::openBrackets(), 0);
    QCOMPARE(port.dropUnsent(), 0); // nothing left to drop
}

void TestQtSerialPort::drainWaitsForTheLineWithinItsTime() {
    // Before the port closes, what was written must have left the program: waited for, as
    // long as the line takes and no longer than the time given, without spinning.
    PtyPeer peer;
    peer.setReading(PtyPeer::Reading::Not);
    QtSerialPort port;
    CommandExchange exchange(port);
    QVERIFY(exchange.openPort(peer.slavePath()));
    QVERIFY(port.write("[" + QByteArray(70000, 'x') + "]"));
    QVERIFY(port.write("[s]"));
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = cpuSeconds();
    QVERIFY(!exchange.drain(300)); // the robot reads nothing
    const double cpu = cpuSeconds() - cpuBefore;
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY2(cpu < 0.1, qPrintable(QString::number(cpu)));
    QVERIFY(port.pendingBytes() > 0);
    QCOMPARE(exchange.waitDepth(), 0);

    peer.setReading(PtyPeer::Reading::AtOnce);
    clock.restart();
    QVERIFY(exchange.drain(2000));
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(port.pendingBytes(), 0);
    QVERIFY(peer.waitForCommands(2));
    QCOMPARE(peer.commands().last(), QByteArray("s"));
}

void TestQtSerialPort::stopWaitsBehindAtMostOneReplyTime_data() {
    QTest::addColumn<int>("length"); // of the console command's body
    QTest::addColumn<bool>("sent");
    QTest::newRow("the longest sent") << int(CommandExchange::kMaxBodyLength) << true;
    QTest::newRow("70 KB, refused") << 70000 << false;
    QTest::newRow("300 KB, refused") << 300000 << false;
}

// A robot on a real line takes 11,520 bytes a second and answers nothing. A long command is
// on the line when the operator presses Stop: "s" must follow within one reply time, as a
// frame of its own.
void TestQtSerialPort::stopWaitsBehindAtMostOneReplyTime() {
    QFETCH(int, length);
    QFETCH(bool, sent);
    PtyPeer peer;
    peer.setReading(PtyPeer::Reading::AtLineRate);
    QtSerialPort port;
    CommandExchange exchange(port);
    QVERIFY(exchange.openPort(peer.slavePath()));

    QElapsedTimer sinceStop;
    qint64 stopAfterMs = -1;
    connect(&peer, &PtyPeer::commandReceived, &peer, [&](const QByteArray &body) {
        if (body == "s" && stopAfterMs < 0)
            stopAfterMs = sinceStop.elapsed();
    });
    std::optional<ExchangeOutcome> console;
    exchange.post(QString(length, QLatin1Char('c')), CommandKind::Console,
                  [&](ExchangeOutcome outcome) { console = outcome; });
    QTimer::singleShot(20, &peer, [&] {
        sinceStop.start();
        exchange.post(QStringLiteral("s"), CommandKind::Stop, nullptr);
    });
    QVERIFY(waitUntil([&] { return stopAfterMs >= 0; }, 30000));
    // The reply time, plus what a loaded machine may add.
    QVERIFY2(stopAfterMs < 500 + 250, qPrintable(QStringLiteral("%1 ms").arg(stopAfterMs)));
    QVERIFY(console.has_value());
    QCOMPARE(*console, sent ? ExchangeOutcome::TimedOut : ExchangeOutcome::TooLong);
    const QList<QByteArray> expected =
        sent ? QList<QByteArray>{QByteArray(length, 'c'), "s"} : QList<QByteArray>{"s"};
    QCOMPARE(peer.commands(), expected);
    QVERIFY(exchange.connected());
    qInfo("\"s\" reached the robot %lld ms after Stop", stopAfterMs);
}

QTEST_GUILESS_MAIN(TestQtSerialPort)
#include "test_qt_serial_port.moc"
