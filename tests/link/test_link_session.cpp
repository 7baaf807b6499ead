#include "command_exchange.h"
#include "fake_serial_port.h"
#include "link_session.h"
#include "port_map.h"

#include <QTest>

namespace {

struct FakeControls : LinkControls {
    void setConnectedBox(bool checked, const QString &tip) override {
        connectedBox = checked;
        toolTip = tip;
    }
    void setDrivePadEnabled(bool enabled) override { drivePad = enabled; }
    void setIdleControls() override { ++idleResets; }
    bool connectedBox = false;
    QString toolTip;
    bool drivePad = false;
    int idleResets = 0;
};

} // namespace

class TestLinkSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void portNumber_data();
    void portNumber();
    void portNumberMapsToDevice();
    void invalidPortTextDoesNothing();
    void greetingSelectsSettings_data();
    void greetingSelectsSettings();
    void unansweredGreetingKeepsLinkOpenWithoutSettings();
    void failedGreetingKeepsPreviousMode();
    void openFailureIsExplained();
    void closeWhenClosedSendsNothing();
    void lossIsShownAndKeptUntilNextStart();

private:
    FakeSerialPort *port = nullptr;
    CommandExchange *exchange = nullptr;
    PortMap ports;
    FakeControls *controls = nullptr;
    LinkSession *session = nullptr;
    QByteArray greeting;
};

void TestLinkSession::init() {
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    controls = new FakeControls;
    ports = PortMap();
    session = new LinkSession(*exchange, ports, *controls);
    greeting = "ok";
    port->setAutoReply([this](const QByteArray &frame) -> QByteArray {
        if (frame == "[t]")
            return greeting.isNull() ? QByteArray() : "<" + greeting + ">";
        return "<ok>";
    });
}

void TestLinkSession::cleanup() {
    delete session;
    delete controls;
    delete exchange;
    delete port;
}

void TestLinkSession::portNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: nothing is opened
    QTest::newRow("whole") << "3" << 3;
    QTest::newRow("rounded down") << "3.7" << 3;
    QTest::newRow("blanks around") << " 3 " << 3;
    QTest::newRow("first") << "1" << 1;
    QTest::newRow("last") << "40" << 40;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("above range") << "41" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "COM3" << 0;
    QTest::newRow("nan") << "nan" << 0;
    QTest::newRow("inf") << "inf" << 0;
    QTest::newRow("huge") << "1e39" << 0;
    QTest::newRow("overflowing") << "1e400" << 0;
}

void TestLinkSession::portNumber() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(LinkSession::portNumber(text).value_or(0), port);
}

void TestLinkSession::portNumberMapsToDevice() {
    session->OpenLink(QStringLiteral("3"));
    QCOMPARE(port->lastDevice, QStringLiteral("/dev/ttyS2"));
    QString error;
    QVERIFY(ports.addMapping(QStringLiteral("3=/tmp/robot"), &error));
    session->OpenLink(QStringLiteral("3.9"));
    QCOMPARE(port->lastDevice, QStringLiteral("/tmp/robot"));
    QVERIFY(!ports.addMapping(QStringLiteral("41=/dev/x"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ports.addMapping(QStringLiteral("2="), &error));
}

void TestLinkSession::invalidPortTextDoesNothing() {
    controls->connectedBox = true; // whatever the box showed stays
    session->OpenLink(QStringLiteral("41"));
    QCOMPARE(port->opens, 0);
    QVERIFY(port->written().isEmpty());
    QVERIFY(controls->connectedBox);
    QVERIFY(!controls->drivePad);
}

void TestLinkSession::greetingSelectsSettings_data() {
    QTest::addColumn<QByteArray>("greet");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<QStringList>("opening");
    QTest::addColumn<QStringList>("closing");
    const QStringList testSettings{"[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"};
    QTest::newRow("ordinary") << QByteArray("ok") << false << QStringList{"[.rT=3]", "[.r+=5]"}
                              << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("testing") << QByteArray("testing") << true << testSettings
                             << (QStringList{"[s]"} + testSettings);
    QTest::newRow("capital Test is not test mode")
        << QByteArray("Test") << false << QStringList{"[.rT=3]", "[.r+=5]"}
        << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("tes is not test mode")
        << QByteArray("tes") << false << QStringList{"[.rT=3]", "[.r+=5]"}
        << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
}

void TestLinkSession::greetingSelectsSettings() {
    QFETCH(QByteArray, greet);
    QFETCH(bool, testMode);
    QFETCH(QStringList, opening);
    QFETCH(QStringList, closing);
    greeting = greet;
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(exchange->connected());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    QCOMPARE(session->testMode(), testMode);
    QCOMPARE(port->writtenFrames(), QStringList{"[t]"} + opening);

    port->clearWritten();
    session->CloseLink();
    QCOMPARE(port->writtenFrames(), closing);
    QVERIFY(!exchange->connected());
    QVERIFY(!port->isOpen());
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    QCOMPARE(controls->idleResets, 1);
}

void TestLinkSession::unansweredGreetingKeepsLinkOpenWithoutSettings() {
    greeting = QByteArray(); // never answers
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(exchange->connected());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    QCOMPARE(port->writtenFrames(), QStringList{"[t]"});
    QVERIFY(!exchange->cmdOk());
}

void TestLinkSession::failedGreetingKeepsPreviousMode() {
    greeting = "testing";
    session->OpenLink(QStringLiteral("1"));
    session->CloseLink();
    greeting = QByteArray();
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(session->testMode());
    port->clearWritten();
    // The answers to the closing sequence do not matter; the fake answers them anyway.
    session->CloseLink();
    QCOMPARE(port->writtenFrames(),
             QStringList({"[s]", "[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"}));
}

void TestLinkSession::openFailureIsExplained() {
    port->failOpen = true;
    session->OpenLink(QStringLiteral("2"));
    QVERIFY(!exchange->connected());
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    QVERIFY(controls->toolTip.contains(QLatin1String("/dev/ttyS1")));
    QVERIFY(controls->toolTip.contains(QLatin1String("Permission denied")));
    QVERIFY(port->written().isEmpty());
}

void TestLinkSession::closeWhenClosedSendsNothing() {
    session->CloseLink();
    QVERIFY(port->written().isEmpty());
    QCOMPARE(controls->idleResets, 1);
    QVERIFY(!controls->connectedBox);
}

void TestLinkSession::lossIsShownAndKeptUntilNextStart() {
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(controls->drivePad);
    port->hangUp(QStringLiteral("Input/output error"));
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    QVERIFY(controls->toolTip.contains(QLatin1String("Input/output error")));
    port->clearWritten();
    session->CloseLink();
    QVERIFY(port->written().isEmpty());
    QVERIFY(controls->toolTip.contains(QLatin1String("Input/output error")));
    QCOMPARE(controls->idleResets, 1);
}

QTEST_GUILESS_MAIN(TestLinkSession)
#include "test_link_session.moc"
