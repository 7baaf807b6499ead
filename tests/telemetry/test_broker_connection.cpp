// A robot session on the broker with no window at all: the broker's orders reach the robot
// through the session's one drive path, and what a view would show is told by signals.
// Against a real mosquitto started here and an in-process serial line.
#include "broker_connection.h"
#include "fake_robot_line.h"
#include "mqtt_broker.h"
#include "name_guard.h"
#include "robot_session.h"
#include "telemetry_publisher.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

struct FixedInputs : ScanInputs {
    bool showRaw() const override { return false; }
};

} // namespace

// Each test gets its own broker, serial line and session from init(); startRun() makes the
// connection later, on a session already running. Members are declared so that, as in cleanup(),
// what uses another is destroyed before it.
class TestBrokerConnection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void orderStopsTheRobot_data();
    void orderStopsTheRobot();
    void identifyMovesNothing();
    void outlivesItsSession();

private:
    // Starts a run on port 1 and connects to the broker as "r1"; true once both are ready.
    bool startRun(bool remoteDriving = false) {
        session->setPortText(QStringLiteral("1"));
        session->start();
        if (!session->drivingAllowed())
            return false;
        MqttSettings settings;
        QString error;
        settings.broker = *BrokerUrl::parse(broker->url(), &error);
        settings.name = QStringLiteral("r1");
        settings.drive = remoteDriving;
        connection = std::make_unique<BrokerConnection>(*session, settings);
        // The connection's own status coming back from the broker shows that both publishing and
        // receiving work, so an order sent after this is heard.
        QSignalSpy own(&connection->nameGuard(), &NameGuard::ownStatusSeen);
        return QTest::qWaitFor([&] { return !own.isEmpty(); }, 8000);
    }
    QStringList operatorFramesFrom(int from) const { return line->operatorFramesFrom(from); }

    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<FakeRobotLine> line;
    FixedInputs inputs;
    std::unique_ptr<RobotSession> session;
    std::unique_ptr<BrokerConnection> connection;
};

void TestBrokerConnection::init() {
    // The default options keep the packet log on, which MqttWatch::ready() needs.
    broker = std::make_unique<MqttBroker>();
    QVERIFY(broker->start());
    line = std::make_unique<FakeRobotLine>();
    session = std::make_unique<RobotSession>(line->port, line->ports, inputs);
}

// Connection first, then the session, then the line. After outlivesItsSession() the first two are
// empty already, and resetting them again does nothing.
void TestBrokerConnection::cleanup() {
    connection.reset();
    session.reset();
    line.reset();
    broker.reset();
}

// A stop ends the present drive and the next command goes through; a hold is retained and refuses
// later commands as well, hence mayDriveAfter is false for it.
void TestBrokerConnection::orderStopsTheRobot_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("mayDriveAfter");
    QTest::newRow("stop for every robot")
        << "robot-compass/all/stop" << false << "stopped by teacher over the broker" << true;
    QTest::newRow("stop for this one")
        << "robot-compass/r1/stop" << false << "stopped by teacher over the broker" << true;
    QTest::newRow("hold") << "robot-compass/r1/hold" << true << "held by teacher over the broker"
                          << false;
}

void TestBrokerConnection::orderStopsTheRobot() {
    QFETCH(QString, topic);
    QFETCH(bool, retained);
    QFETCH(QString, note);
    QFETCH(bool, mayDriveAfter);
    QVERIFY(startRun());
    QSignalSpy noteChanged(connection.get(), &BrokerConnection::noteChanged);
    // The pad must be driving first, or the check for DriveSource::None below would hold without
    // any order.
    session->drivePad(DriveCommands::Button::Go, QStringLiteral("Go"));
    QVERIFY(QTest::qWaitFor([&] { return session->driver() == DriveSource::Pad; }, 2000));
    // Frames are looked at from here on, so that an [s] sent earlier cannot pass for the order's
    // effect.
    const int from = line->frameCount();

    const QByteArray order = R"({"by":"teacher"})";
    QVERIFY(retained ? mqttRetain(*broker, topic, order) : mqttPublish(*broker, topic, order));
    QVERIFY(QTest::qWaitFor([&] { return operatorFramesFrom(from).contains("[s]"); }, 3000));
    QCOMPARE(session->driver(), DriveSource::None);
    QVERIFY(!noteChanged.isEmpty());
    QCOMPARE(connection->noteText(), note);
    QCOMPARE(connection->noteWarns(), !mayDriveAfter);

    QString why;
    // The pad tries again with =10,10: after a stop drive() returns true; under a hold it returns
    // false, and why must carry the note's text.
    QCOMPARE(session->drive(DriveSource::Pad, QStringLiteral("Go"), QStringLiteral("=10,10"), false,
                            &why),
             mayDriveAfter);
    if (!mayDriveAfter)
        QVERIFY2(why.contains(note), qPrintable(why));
    session->stop();
}

void TestBrokerConnection::identifyMovesNothing() {
    QVERIFY(startRun());
    QSignalSpy identify(connection.get(), &BrokerConnection::identifyRequested);
    const int from = line->frameCount();
    QVERIFY(mqttPublish(*broker, QStringLiteral("robot-compass/r1/identify"), "{}"));
    QVERIFY(identify.wait(3000));
    QCOMPARE(identify.first().first().toString(), QStringLiteral("r1"));
    // Leaves a frame sent by mistake time to reach the line before the check that there is none.
    QTest::qWait(200);
    QCOMPARE(operatorFramesFrom(from), QStringList());
    session->stop();
}

void TestBrokerConnection::outlivesItsSession() {
    // The program's window (and its session) may close before the connection goes: what
    // arrives meanwhile finds no session, nothing reads the one that has gone (the
    // sanitizers' build would tell), and the connection goes on telling the broker.
    QVERIFY(startRun(true));
    session->stop();
    session.reset();
    // Taken once the session is gone; the same count at the end shows that neither the drive nor
    // the stop reached the line.
    const int frames = line->frameCount();
    MqttWatch watch(*broker, QStringLiteral("robot-compass/r1/status"));
    QVERIFY(watch.ready());
    // Remote driving is on and the time is current, so neither can be the reason why the robot
    // gets nothing.
    const QByteArray drive = R"({"left":5,"right":5,"time":)" +
                             QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "}";
    QVERIFY(mqttPublish(*broker, QStringLiteral("robot-compass/r1/drive"), drive));
    QVERIFY(mqttPublish(*broker, QStringLiteral("robot-compass/all/stop"), "{}"));
    QTest::qWait(700); // past the deadman
    // Statuses may have come already, a retained one for instance, so the wait below asks for one
    // more than these.
    const qsizetype before = watch.payloads(QStringLiteral("robot-compass/r1/status")).size();
    connection->publisher().statusChanged();
    QVERIFY(QTest::qWaitFor(
        [&] { return watch.payloads(QStringLiteral("robot-compass/r1/status")).size() > before; },
        3000));
    const QJsonObject status =
        QJsonDocument::fromJson(watch.payloads(QStringLiteral("robot-compass/r1/status")).last())
            .object();
    // toString() gives an empty string for a missing key as well, so the status may leave "link"
    // empty or out.
    QCOMPARE(status.value(QStringLiteral("link")).toString(), QString());
    QCOMPARE(line->frameCount(), frames);
    // Destroyed inside the test, so that its end without a session is tried here too.
    connection.reset();
}

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestBrokerConnection)
#include "test_broker_connection.moc"
