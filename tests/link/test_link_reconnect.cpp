#include "command_exchange.h"
#include "event_wait.h"
#include "fake_serial_port.h"
#include "link_reconnect.h"

#include <QSignalSpy>
#include <QTest>

// Waiting for a lost device: paced attempts, one open each, ended by the device coming back
// or by a cancel.
class TestLinkReconnect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void attemptsArePacedAndSingle();
    void reopenEndsTheWait();
    void cancelEndsTheWait_data();
    void cancelEndsTheWait();

private:
    FakeSerialPort *port = nullptr;
    CommandExchange *exchange = nullptr;
    LinkReconnect *reconnect = nullptr;
};

void TestLinkReconnect::init() {
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    reconnect = new LinkReconnect(*exchange);
    port->failOpen = true; // the device is away
}

void TestLinkReconnect::cleanup() {
    delete reconnect;
    delete exchange;
    delete port;
}

void TestLinkReconnect::attemptsArePacedAndSingle() {
    reconnect->start(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(reconnect->waiting());
    QCOMPARE(port->openCalls, 0); // a device just gone is not back yet
    // About twice a second: 2 attempts in 1.25 s, 3 if the clock is late by a quarter second.
    runEvents(1250);
    QVERIFY2(reconnect->attempts() >= 2 && reconnect->attempts() <= 3,
             qPrintable(QString::number(reconnect->attempts())));
    QCOMPARE(port->openCalls, reconnect->attempts());
    QCOMPARE(port->lastDevice, QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(reconnect->waiting());
    QVERIFY(!exchange->connected());
}

void TestLinkReconnect::reopenEndsTheWait() {
    QSignalSpy reopened(reconnect, &LinkReconnect::reopened);
    reconnect->start(QStringLiteral("/dev/ttyUSB0"));
    QVERIFY(waitUntil([&] { return port->openCalls >= 1; }));
    QCOMPARE(reopened.count(), 0);

    port->failOpen = false; // plugged in again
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
    reconnect->start(QStringLiteral("/dev/ttyUSB0"));
    if (afterAnAttempt)
        QVERIFY(waitUntil([&] { return port->openCalls >= 1; }));
    const int calls = port->openCalls;
    reconnect->cancel();
    QVERIFY(!reconnect->waiting());
    port->failOpen = false; // even a device that is back is left alone
    runEvents(1100);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
}

QTEST_GUILESS_MAIN(TestLinkReconnect)
#include "test_link_reconnect.moc"
