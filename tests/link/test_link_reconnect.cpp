#include "command_exchange.h"
#include "event_wait.h"
#include "fake_serial_port.h"
#include "link_reconnect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Waiting for a lost device: paced attempts, one open each once the device's path is there
// again, ended by the device opening or by a cancel. The device is a file in a temporary
// folder that appears and disappears; the fake port decides whether it opens.
class TestLinkReconnect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void attemptsArePacedAndSingle();
    void missingPathIsNotOpened();
    void reopenEndsTheWait();
    void cancelEndsTheWait_data();
    void cancelEndsTheWait();

private:
    void plugIn() { QVERIFY(QFile(device).open(QIODevice::WriteOnly)); }

    QTemporaryDir dir;
    QString device;
    FakeSerialPort *port = nullptr;
    CommandExchange *exchange = nullptr;
    LinkReconnect *reconnect = nullptr;
};

void TestLinkReconnect::init() {
    device = dir.filePath(QStringLiteral("ttyUSB0"));
    QFile::remove(device); // unplugged
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    reconnect = new LinkReconnect(*exchange);
}

void TestLinkReconnect::cleanup() {
    delete reconnect;
    delete exchange;
    delete port;
}

void TestLinkReconnect::attemptsArePacedAndSingle() {
    plugIn();
    port->failOpen = true; // there, but it will not open (another program holds it, say)
    reconnect->start(device);
    QVERIFY(reconnect->waiting());
    QCOMPARE(port->openCalls, 0); // a device just gone is not back yet
    // About twice a second, never faster: three attempts take three periods (a coarse timer
    // may fire a few percent early, 5% was seen). A busy machine only makes them later.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(waitUntil([&] { return reconnect->attempts() >= 3; }, 5000));
    QVERIFY2(clock.elapsed() >= 3 * LinkReconnect::kRetryIntervalMs * 9 / 10,
             qPrintable(QStringLiteral("3 attempts in %1 ms").arg(clock.elapsed())));
    QCOMPARE(port->openCalls, reconnect->attempts());
    QCOMPARE(port->lastDevice, device);
    QVERIFY(reconnect->waiting());
    QVERIFY(!exchange->connected());
}

void TestLinkReconnect::missingPathIsNotOpened() {
    QSignalSpy reopened(reconnect, &LinkReconnect::reopened);
    reconnect->start(device);
    QVERIFY(waitUntil([&] { return reconnect->attempts() >= 2; }));
    QCOMPARE(port->openCalls, 0);
    QVERIFY(reconnect->waiting());

    plugIn();
    QVERIFY(reopened.wait(2000));
    QCOMPARE(port->openCalls, 1);
    QVERIFY(exchange->connected());
}

void TestLinkReconnect::reopenEndsTheWait() {
    plugIn();
    port->failOpen = true;
    QSignalSpy reopened(reconnect, &LinkReconnect::reopened);
    reconnect->start(device);
    QVERIFY(waitUntil([&] { return port->openCalls >= 1; }));
    QCOMPARE(reopened.count(), 0);

    port->failOpen = false; // free again
    QVERIFY(reopened.wait(2000));
    QVERIFY(exchange->connected());
    QVERIFY(!reconnect->waiting());
    const int calls = port->openCalls;
    runEvents(1100);
    QCOMPARE(port->openCalls, calls); // no attempt once open
    QCOMPARE(reopened.count(), 1);
}

void TestLinkReconnect::cancelEndsTheWait_data() {
    QTest::addColumn<bool>("afterAnAttempt");
    QTest::newRow("before the first attempt") << false;
    QTest::newRow("after an attempt") << true;
}

void TestLinkReconnect::cancelEndsTheWait() {
    QFETCH(bool, afterAnAttempt);
    plugIn();
    port->failOpen = true;
    reconnect->start(device);
    if (afterAnAttempt)
        QVERIFY(waitUntil([&] { return port->openCalls >= 1; }));
    const int calls = port->openCalls;
    reconnect->cancel();
    QVERIFY(!reconnect->waiting());
    port->failOpen = false; // even a device that would open is left alone
    runEvents(1100);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
}

QTEST_GUILESS_MAIN(TestLinkReconnect)
#include "test_link_reconnect.moc"
