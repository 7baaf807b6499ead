#include "command_exchange.h"
#include "event_wait.h"
#include "fake_serial_port.h"
#include "link_reconnect.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

// Waiting for a lost device: paced attempts, one open each once the device's path is there
// again, ended by the device opening or by a cancel, and only ever of the same device. The
// device is a file in a temporary folder that appears and disappears, or a real
// pseudo-terminal; the fake port decides whether it opens.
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
    void ptyNamedDirectlyIsNotOpenedAgain_data();
    void ptyNamedDirectlyIsNotOpenedAgain();
    void renumberedPtyIsLeftAlone();
    void onlyTheSameAdapterIsOpened_data();
    void onlyTheSameAdapterIsOpened();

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
    QVERIFY(QTest::qWaitFor([&] { return reconnect->attempts() >= 3; }, 5000));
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
    QVERIFY(QTest::qWaitFor([&] { return reconnect->attempts() >= 2; }));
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
    QVERIFY(QTest::qWaitFor([&] { return port->openCalls >= 1; }));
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
        QVERIFY(QTest::qWaitFor([&] { return port->openCalls >= 1; }));
    const int calls = port->openCalls;
    reconnect->cancel();
    QVERIFY(!reconnect->waiting());
    port->failOpen = false; // even a device that would open is left alone
    runEvents(1100);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
}

void TestLinkReconnect::ptyNamedDirectlyIsNotOpenedAgain_data() {
    QTest::addColumn<bool>("bySymlink");
    QTest::addColumn<bool>("reopened");
    QTest::newRow("/dev/pts/N: never") << false << false;
    QTest::newRow("a symlink to it: followed") << true << true;
}

void TestLinkReconnect::ptyNamedDirectlyIsNotOpenedAgain() {
    QFETCH(bool, bySymlink);
    QFETCH(bool, reopened);
    PtyPeer robot;
    QVERIFY(robot.isValid());
    if (bySymlink)
        QVERIFY(QFile::link(robot.slavePath(), device));
    const QString path = bySymlink ? device : robot.slavePath();
    QVERIFY(exchange->openPort(path));
    reconnect->deviceOpened(path);
    port->hangUp();

    // The path is there all along: a terminal of that number is, whoever has it now.
    QSignalSpy back(reconnect, &LinkReconnect::reopened);
    reconnect->start(path);
    QVERIFY(reconnect->waiting());
    if (reopened) {
        QVERIFY(back.wait(2000));
        QCOMPARE(port->openCalls, 2);
        QCOMPARE(reconnect->statusText(), LinkReconnect::waitingText(path));
        return;
    }
    QCOMPARE(reconnect->statusText(), LinkReconnect::notReopenedText(path));
    QVERIFY(reconnect->statusText().startsWith(path + QStringLiteral(" is not opened again")));
    runEvents(1200);
    QCOMPARE(port->openCalls, 1);
    QVERIFY(reconnect->waiting());
    QCOMPARE(back.count(), 0);
    reconnect->cancel();
    QVERIFY(!reconnect->waiting());
}

void TestLinkReconnect::renumberedPtyIsLeftAlone() {
    // A run on a pseudo-terminal by its name; the robot goes, and the system hands the
    // freed number to the next terminal opened, which is not the robot's.
    auto robot = std::make_unique<PtyPeer>();
    const QString path = robot->slavePath();
    QtSerialPort line;
    CommandExchange realExchange(line);
    LinkReconnect wait(realExchange);
    connect(&realExchange, &CommandExchange::linkLost, &wait, [&] { wait.start(path); });
    QVERIFY(realExchange.openPort(path));
    wait.deviceOpened(path);
    robot->hangUp();
    QVERIFY(QTest::qWaitFor([&] { return wait.waiting(); }));
    robot.reset();

    std::vector<std::unique_ptr<PtyPeer>> terminals;
    PtyPeer *stranger = nullptr;
    for (int i = 0; i < 8 && !stranger; ++i) {
        terminals.push_back(std::make_unique<PtyPeer>());
        if (terminals.back()->slavePath() == path)
            stranger = terminals.back().get();
    }
    if (!stranger)
        QSKIP("another program took the freed terminal number first");
    runEvents(1200);
    QVERIFY(stranger->received().isEmpty());
    QCOMPARE(stranger->hangUpsSeen(), 0);
    QVERIFY(!realExchange.connected());
    QVERIFY(wait.waiting());
    QCOMPARE(wait.attempts(), 0);
}

void TestLinkReconnect::onlyTheSameAdapterIsOpened_data() {
    QTest::addColumn<QString>("found"); // the serial number at the path while waiting
    QTest::addColumn<QString>("text");
    QTest::newRow("another adapter")
        << "FT4XQ2"
        << "another adapter (serial number FT4XQ2, not the robot's A50285BI) is at %1: waiting "
           "for the robot's adapter…";
    QTest::newRow("a device without a serial number")
        << QString()
        << "another device (no serial number, not the robot's A50285BI) is at %1: waiting for "
           "the robot's adapter…";
}

void TestLinkReconnect::onlyTheSameAdapterIsOpened() {
    QFETCH(QString, found);
    QFETCH(QString, text);
    plugIn();
    DeviceIdentity atPath;
    atPath.exists = true;
    atPath.serialNumber = QStringLiteral("A50285BI");
    reconnect->setProbe([&](const QString &) { return atPath; });
    QVERIFY(exchange->openPort(device));
    reconnect->deviceOpened(device);
    port->hangUp();

    QSignalSpy status(reconnect, &LinkReconnect::statusChanged);
    QSignalSpy back(reconnect, &LinkReconnect::reopened);
    atPath.serialNumber = found;
    reconnect->start(device);
    QVERIFY(QTest::qWaitFor([&] { return reconnect->attempts() >= 2; }));
    QCOMPARE(port->openCalls, 1);
    QCOMPARE(reconnect->statusText(), text.arg(device));
    QCOMPARE(status.count(), 1); // said once, not at every attempt

    atPath.exists = false; // that one is unplugged too
    QVERIFY(status.wait(2000));
    QCOMPARE(reconnect->statusText(), LinkReconnect::waitingText(device));
    atPath.exists = true;
    atPath.serialNumber = QStringLiteral("A50285BI");
    QVERIFY(back.wait(2000));
    QCOMPARE(port->openCalls, 2);
    QVERIFY(exchange->connected());

    // A new run starts afresh: whatever opens first is its device.
    port->hangUp();
    reconnect->forget();
    atPath.serialNumber = found;
    reconnect->start(device);
    QVERIFY(back.wait(2000));
    QCOMPARE(port->openCalls, 3);
}

QTEST_GUILESS_MAIN(TestLinkReconnect)
#include "test_link_reconnect.moc"
