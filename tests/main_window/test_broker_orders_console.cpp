// The broker's orders through the main window, against a real mosquitto started here (with a
// password file and an ACL where who may send matters): nothing drives on a retained or old
// drive command, a flood is coalesced and a stop overtakes it, a stop for every robot or for
// one, the teacher's hold at the one gate every drive source passes, identify, and one name,
// one program.
#include "broker_controls.h"
#include "broker_link.h"
#include "console_rig.h"
#include "drive_hold.h"
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "name_guard.h"
#include "remote_drive.h"
#include "status_line.h"
#include "steering_link.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

// What the robot was told besides the scans' sensor commands, and when (ms of the rig's clock).
struct RobotLog {
    explicit RobotLog(ConsoleRig &rig) : rig_(rig) {
        clock.start();
        rig.peer.setResponder([this, &rig](const QByteArray &body) -> QByteArray {
            if (!body.startsWith("[iC0")) {
                bodies << body;
                times << clock.elapsed();
            }
            if (body == "t")
                return "<" + rig.greeting + ">";
            return ConsoleRig::robotReply(body);
        });
    }
    // The wheel commands ("=L,R") from index from on.
    QList<QByteArray> wheels(int from = 0) const {
        QList<QByteArray> found;
        for (const QByteArray &body : bodies.mid(from))
            if (body.startsWith('='))
                found << body;
        return found;
    }
    int size() const { return static_cast<int>(bodies.size()); }
    // The rig's window may still talk to its robot after this log has gone.
    ~RobotLog() {
        ConsoleRig &rig = rig_;
        rig.peer.setResponder([&rig](const QByteArray &body) -> QByteArray {
            return body == "t" ? "<" + rig.greeting + ">" : ConsoleRig::robotReply(body);
        });
    }
    ConsoleRig &rig_;
    QElapsedTimer clock;
    QList<QByteArray> bodies;
    QList<qint64> times;
};

MqttSettings settingsFor(const MqttBroker &broker, const QString &user, bool drive,
                         int deadmanMs = 500) {
    MqttSettings s;
    QString error;
    s.broker = *BrokerUrl::parse(broker.url(), &error);
    s.name = QStringLiteral("r1");
    if (!user.isEmpty())
        s.login = BrokerLogin::read(broker.authFile(user), &error);
    s.drive = drive;
    if (drive)
        s.deadmanMs = deadmanMs;
    return s;
}

QList<QJsonObject> events(const MqttWatch &watch, const QString &name = QStringLiteral("r1")) {
    QList<QJsonObject> found;
    for (const QByteArray &payload :
         watch.payloads(QStringLiteral("robot-compass/%1/event").arg(name)))
        found << QJsonDocument::fromJson(payload).object();
    return found;
}

QString eventText(const MqttWatch &watch, const QString &word) {
    for (const QJsonObject &event : events(watch))
        if (event.value("event").toString() == word)
            return event.value("text").toString();
    return QString();
}

// Connected, and everything the broker retains for it has arrived (its own status is back).
bool ready(QSignalSpy &ownStatus, int times = 1) {
    return QTest::qWaitFor([&] { return ownStatus.size() >= times; }, 8000);
}
bool ready(BrokerConnection &connection) {
    QSignalSpy own(&connection.nameGuard(), &NameGuard::ownStatusSeen);
    return ready(own);
}

QString note(BrokerLink &link) {
    return link.controls()->note()->isVisible() ? link.controls()->note()->text() : QString();
}

QByteArray driveLine(int left, int right, const QString &client) {
    return "{\"left\":" + QByteArray::number(left) + ",\"right\":" + QByteArray::number(right) +
           ",\"client\":\"" + client.toUtf8() +
           "\",\"time\":" + QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + "}";
}

} // namespace

class TestBrokerOrdersConsole : public QObject {
    Q_OBJECT
private slots:
    void retainedDriveNeverDrives();
    void pausedBrokersBacklogDrivesNothing();
    void floodIsCoalesced();
    void stopOvertakesAFlood();
    void stopOrder_data();
    void stopOrder();
    void holdRefusesEverySource();
    void holdSurvivesTheProgramAndTheBrokerAway();
    void identify();
    void oneNameOneProgram();
    void waysOutOfARemoteDrive_data();
    void waysOutOfARemoteDrive();
};

void TestBrokerOrdersConsole::retainedDriveNeverDrives() {
    // Before: a program started later drove 58 ms after launch, and again after every
    // reconnection, on a command left retained by a sender long gone.
    MqttBroker broker;
    QVERIFY(broker.start());
    QVERIFY(mqttRetain(broker, "robot-compass/r1/drive", stampedNow(R"({"left":25,"right":25})")));
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true, 10000));
    BrokerConnection &connection = link.connection();
    QSignalSpy own(&connection.nameGuard(), &NameGuard::ownStatusSeen);
    QVERIFY(ready(own));
    QTest::qWait(300);
    QVERIFY(robot.wheels().isEmpty());
    // A reconnection: another client takes the program's client id, the program takes it
    // back 0.5 s later and subscribes again; the command is still retained, and still fresh.
    const QString id =
        QStringLiteral("robot-compass-r1-%1").arg(connection.nameGuard().instance().left(8));
    QProcess::execute(QStringLiteral("mosquitto_sub"), broker.clientArguments()
                                                           << "-i" << id << "-t"
                                                           << "x"
                                                           << "-W"
                                                           << "1");
    QVERIFY(ready(own, 2));
    QTest::qWait(300);
    QVERIFY(robot.wheels().isEmpty());
    // A live command drives, to show the path was open.
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":3,"right":3})")));
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels().isEmpty(); }, 3000));
    QCOMPARE(robot.wheels(), QList<QByteArray>{"=3,3"});
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::pausedBrokersBacklogDrivesNothing() {
    // Before: the broker stopped while a client sent at 10 Hz, resumed 4 s after the client
    // went silent: 9 "=10,10" within 44 ms, the robot driving 0.55 s on commands 4-7 s old.
    MqttBroker broker;
    QVERIFY(broker.start());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    MqttClient::Settings sender;
    QString error;
    sender.broker = *BrokerUrl::parse(broker.url(), &error);
    sender.clientId = QStringLiteral("desk-3");
    MqttClient desk(sender);
    desk.start();
    QVERIFY(QTest::qWaitFor([&] { return desk.state() == MqttClient::State::Connected; }, 5000));
    QTimer beat;
    beat.setInterval(100);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        desk.publish(QStringLiteral("robot-compass/r1/drive"), driveLine(10, 10, "desk-3"));
    });
    beat.start();
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels().isEmpty(); }, 3000));
    QTest::qWait(300);
    broker.pause();
    QTest::qWait(1000); // ten more commands, held in the broker's socket
    beat.stop();
    // The deadman stops the robot meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.contains("s"); }, 2000));
    const int stopped = robot.size();
    QTest::qWait(4000);
    broker.resume();
    QTest::qWait(1500);
    QCOMPARE(robot.wheels(stopped), QList<QByteArray>{});
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::floodIsCoalesced() {
    // Before: 100,000 drive messages in 0.6 s from one client under 7 names: drive frames
    // reached the robot until 12.6 s after the sender ended.
    MqttBroker broker(MqttBroker::Options{false, false, false, true});
    QVERIFY(broker.start());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true, 10000));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    QList<QByteArray> flood;
    for (int i = 0; i < 100000; ++i)
        flood << driveLine(i % 25, 1, QStringLiteral("c%1").arg(i % 7));
    QVERIFY(mqttPublishLines(broker, "robot-compass/r1/drive", flood));
    const qint64 ended = robot.clock.elapsed();
    // Wait for the newest command: the flood's last.
    const QByteArray newest = "=" + QByteArray::number(99999 % 25) + ",1";
    QVERIFY(QTest::qWaitFor(
        [&] { return !robot.wheels().isEmpty() && robot.wheels().last() == newest; }, 15000));
    QTest::qWait(1000);
    qint64 lastWheel = 0;
    for (int i = 0; i < robot.size(); ++i)
        if (robot.bodies.at(i).startsWith('='))
            lastWheel = robot.times.at(i);
    const qint64 after = lastWheel - ended;
    qInfo("%lld drive frames for 100000 messages; the last %lld ms after the sender ended",
          static_cast<long long>(robot.wheels().size()), static_cast<long long>(after));
    // 0.1-0.2 s on an idle machine, up to about 1.1 s with two loaded cores; before, 12.6 s.
    QVERIFY2(after < 3000, qPrintable(QString::number(after)));
    QVERIFY(robot.wheels().size() < 2000);
    QCOMPARE(robot.wheels().last(), newest);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::stopOvertakesAFlood() {
    // Before: a second client's {"stop":true} after a 20,000-message flood was followed by
    // 9,645 drive frames over 4 s.
    MqttBroker broker(MqttBroker::Options{false, false, false, true});
    QVERIFY(broker.start());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true, 10000));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    QList<QByteArray> flood;
    for (int i = 0; i < 20000; ++i)
        flood << driveLine(9, 9, QStringLiteral("flood"));
    const int from = robot.size();
    QVERIFY(mqttPublishLines(broker, "robot-compass/r1/drive", flood));
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", R"({"stop":true,"client":"desk-2"})"));
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 5000));
    QTest::qWait(2000);
    const int stop = static_cast<int>(robot.bodies.indexOf("s", from));
    qInfo("%lld drive frames before the stop, %lld after it",
          static_cast<long long>(robot.wheels(from).size() - robot.wheels(stop).size()),
          static_cast<long long>(robot.wheels(stop).size()));
    QCOMPARE(robot.wheels(stop), QList<QByteArray>{});
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::stopOrder_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("drive"); // started with --mqtt-drive
    QTest::newRow("all, without --mqtt-drive") << "robot-compass/all/stop" << false;
    QTest::newRow("all, with --mqtt-drive") << "robot-compass/all/stop" << true;
    QTest::newRow("its own") << "robot-compass/r1/stop" << false;
}

void TestBrokerOrdersConsole::stopOrder() {
    QFETCH(QString, topic);
    QFETCH(bool, drive);
    MqttBroker broker(MqttBroker::Options{true, false});
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/event"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QStringLiteral("robot"), drive));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    // An automatic mode drives the robot (the rig's robot never turns, so it goes on).
    steering::SteeringControl &control = rig.form->steering().control();
    QVERIFY(control.turnTo(120));
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels().isEmpty(); }, 3000));
    // A viewer may not stop: the broker's ACL drops it.
    QVERIFY(mqttPublish(broker, topic, R"({"by":"viewer"})", "viewer"));
    QTest::qWait(300);
    QVERIFY(control.supervisor().active());
    int from = robot.size();
    QVERIFY(mqttPublish(broker, topic, R"({"by":"teacher"})", "teacher"));
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 3000));
    QVERIFY(!control.supervisor().active());
    QCOMPARE(note(link), QStringLiteral("stopped by teacher over the broker"));
    QVERIFY(QTest::qWaitFor([&] { return !eventText(watch, "stopped").isEmpty(); }, 3000));
    QCOMPARE(eventText(watch, "stopped"), QStringLiteral("stopped by teacher over the broker"));
    QVERIFY(QTest::qWaitFor([&] { return eventText(watch, "steering-ended").contains("teacher"); },
                            3000));
    QTest::qWait(200);
    QCOMPARE(robot.wheels(from), QList<QByteArray>{});
    // As after the drive pad's Stop: the operator drives again at once.
    from = robot.size();
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels(from).isEmpty(); }, 3000));
    QCOMPARE(robot.wheels(from), QList<QByteArray>{"=10,10"});
    // Any payload stops; a sender without a name is said to be unknown.
    from = robot.size();
    QVERIFY(mqttPublish(broker, topic, "now", "teacher"));
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 3000));
    QCOMPARE(note(link), QStringLiteral("stopped over the broker by a sender who gave no name"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::holdRefusesEverySource() {
    MqttBroker broker(MqttBroker::Options{true, false});
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/event"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QStringLiteral("robot"), true));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    // Driving remotely when the hold comes: stopped at once.
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":4,"right":4})"),
                        "driver"));
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels().isEmpty(); }, 3000));
    int from = robot.size();
    QVERIFY(mqttRetain(broker, "robot-compass/r1/hold", R"({"by":"teacher"})", "teacher"));
    QVERIFY(QTest::qWaitFor([&] { return connection.hold().held(); }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 3000));
    const QString held = QStringLiteral("held by teacher over the broker");
    QCOMPARE(note(link), held);
    QVERIFY(QTest::qWaitFor([&] { return eventText(watch, "held") == held; }, 3000));

    // Every source: the pad, its keys, the console's "=L,R", the remote side, the steering.
    from = robot.size();
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    rig.form->activateWindow();
    QTest::keyClick(rig.form.get(), Qt::Key_Up);
    rig.form->TextCmdDebug->setText(QStringLiteral("=5,5"));
    QTest::mouseClick(rig.form->CommandCmdGo, Qt::LeftButton);
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":6,"right":6})"),
                        "driver"));
    steering::SteeringControl &control = rig.form->steering().control();
    control.turnTo(200);
    QTest::qWait(600);
    // Nothing learned yet, the turn learns the robot first: at rest for most of a second,
    // then refused at its first drive like the turn.
    QVERIFY(QTest::qWaitFor([&] { return !control.supervisor().active(); }, 2000));
    QCOMPARE(robot.wheels(from), QList<QByteArray>{});
    QVERIFY2(rig.form->statusLine()->failureText().contains(held),
             qPrintable(rig.form->statusLine()->failureText()));
    QCOMPARE(rig.form->consoleLog().entry(rig.form->consoleLog().rowCount() - 1).reply, held);
    // Through the broker to the watching client: it may still be on its way.
    QVERIFY2(
        QTest::qWaitFor([&] { return eventText(watch, "steering-ended").contains(held); }, 3000),
        qPrintable(eventText(watch, "steering-ended")));
    // A way of driving that knows nothing of the hold (the drive pad's path, as a game pad
    // would take it) is refused at the same gate.
    QString why;
    QVERIFY(!rig.form->session().drive(DriveSource::Pad, QStringLiteral("pad"),
                                       QStringLiteral("=3,3"), false, &why));
    QCOMPARE(why, held);
    // The refused keys took nothing back from the remote side.
    QVERIFY(link.controls()->remoteSwitch()->isChecked());
    // Its own Stop still works.
    from = robot.size();
    QTest::mouseClick(rig.form->ButtonStop, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 3000));

    // Cleared: the operator drives again.
    QVERIFY(mqttRetain(broker, "robot-compass/r1/hold", QByteArray(), "teacher"));
    QVERIFY(QTest::qWaitFor([&] { return !connection.hold().held(); }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return eventText(watch, "released").size() > 0; }, 3000));
    from = robot.size();
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels(from).isEmpty(); }, 3000));
    // A viewer may not hold.
    QVERIFY(mqttRetain(broker, "robot-compass/all/hold", R"({"by":"viewer"})", "viewer"));
    QTest::qWait(300);
    QVERIFY(!connection.hold().held());
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::holdSurvivesTheProgramAndTheBrokerAway() {
    MqttBroker broker;
    QVERIFY(broker.start());
    QVERIFY(mqttRetain(broker, "robot-compass/all/hold", "1"));
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    {
        // A program started while the hold stands is held once the broker has told it.
        BrokerLink link(*rig.form, settingsFor(broker, QString(), false));
        BrokerConnection &connection = link.connection();
        QVERIFY(QTest::qWaitFor([&] { return connection.hold().held(); }, 5000));
        QCOMPARE(connection.hold().text(),
                 QStringLiteral("held over the broker by a sender who gave no name"));
    }
    // The program goes and comes back: held again.
    BrokerLink link(*rig.form, settingsFor(broker, QString(), false));
    BrokerConnection &connection = link.connection();
    QSignalSpy own(&connection.nameGuard(), &NameGuard::ownStatusSeen);
    QVERIFY(ready(own));
    QVERIFY(connection.hold().held());
    // The broker goes away: still held, the pad refused.
    broker.kill();
    QVERIFY(QTest::qWaitFor(
        [&] { return connection.client().state() != MqttClient::State::Connected; }, 5000));
    const int from = robot.size();
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    QTest::qWait(300);
    QVERIFY(connection.hold().held());
    QCOMPARE(robot.wheels(from), QList<QByteArray>{});
    // It comes back without the hold (this broker keeps nothing over a restart): released
    // once everything it retains has come.
    QVERIFY(broker.start());
    QVERIFY(ready(own, 2));
    QVERIFY(!connection.hold().held());
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels(from).isEmpty(); }, 3000));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::identify() {
    MqttBroker broker;
    QVERIFY(broker.start());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    const int from = robot.size();
    QLabel *shown = link.controls()->identify();
    QVERIFY(!shown->isVisible());
    QVERIFY(mqttPublish(broker, "robot-compass/r1/identify", ""));
    QVERIFY(QTest::qWaitFor([&] { return shown->isVisible(); }, 3000));
    QCOMPARE(shown->text(), QStringLiteral("r1"));
    QVERIFY(shown->font().pointSizeF() > rig.form->font().pointSizeF() * 1.4);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(QTest::qWaitFor([&] { return !shown->isVisible(); }, 7000));
    QVERIFY2(clock.elapsed() > 4000, qPrintable(QString::number(clock.elapsed())));
    // The robot is never moved for it.
    QCOMPARE(robot.bodies.mid(from), QList<QByteArray>{});
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::oneNameOneProgram() {
    // Before: two programs under one name took the connection from each other.
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/event"));
    QVERIFY(watch.ready());
    ConsoleRig rig1, rig2;
    RobotLog robot1(rig1), robot2(rig2);
    QVERIFY(rig1.startScanning());
    QVERIFY(rig2.startScanning());
    BrokerLink firstLink(*rig1.form, settingsFor(broker, QString(), true));
    BrokerConnection &first = firstLink.connection();
    QSignalSpy own1(&first.nameGuard(), &NameGuard::ownStatusSeen);
    QVERIFY(ready(own1));
    // The second without controls: the connection over the session alone.
    auto second = std::make_unique<BrokerConnection>(rig2.form->session(),
                                                     settingsFor(broker, QString(), true));
    QVERIFY(QTest::qWaitFor(
        [&] { return first.nameGuard().conflict() && second->nameGuard().conflict(); }, 5000));
    QCOMPARE(note(firstLink), QStringLiteral("another program is online under the name r1"));
    QVERIFY(QTest::qWaitFor([&] { return !eventText(watch, "name-conflict").isEmpty(); }, 3000));
    // Both stay connected.
    QTest::qWait(1500);
    QCOMPARE(first.client().state(), MqttClient::State::Connected);
    QCOMPARE(second->client().state(), MqttClient::State::Connected);
    // Neither takes a drive command; a stop both take.
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":5,"right":5})")));
    QTest::qWait(300);
    QCOMPARE(robot1.wheels(), QList<QByteArray>{});
    QCOMPARE(robot2.wheels(), QList<QByteArray>{});
    const int from1 = robot1.size(), from2 = robot2.size();
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", R"({"stop":true})"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return robot1.bodies.mid(from1).contains("s") && robot2.bodies.mid(from2).contains("s");
        },
        3000));
    // One of them goes: the other takes commands again.
    second.reset();
    QVERIFY(QTest::qWaitFor([&] { return !first.nameGuard().conflict(); }, 5000));
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":5,"right":5})")));
    QVERIFY(QTest::qWaitFor([&] { return !robot1.wheels().isEmpty(); }, 3000));
    // And its status is the one the topic keeps.
    MqttWatch status(broker, QStringLiteral("robot-compass/r1/status"));
    QVERIFY(QTest::qWaitFor([&] { return !status.payloads("robot-compass/r1/status").isEmpty(); },
                            3000));
    QCOMPARE(QJsonDocument::fromJson(status.payloads("robot-compass/r1/status").constFirst())
                 .object()
                 .value("instance")
                 .toString(),
             first.nameGuard().instance());
    QVERIFY(rig1.stopAndWaitIdle());
    QVERIFY(rig2.stopAndWaitIdle());
}

void TestBrokerOrdersConsole::waysOutOfARemoteDrive_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("limitMs"); // from the way out to "s" at the robot
    QTest::newRow("deadman (500 ms after the command was sent)") << "deadman" << 500 + 100;
    QTest::newRow("stop on the drive topic") << "drive-stop" << 100;
    QTest::newRow("robot-compass/all/stop") << "all-stop" << 100;
    QTest::newRow("hold") << "hold" << 100;
    QTest::newRow("drive pad Stop") << "pad" << 100;
    QTest::newRow("\"Remote\" released") << "switch" << 100;
    QTest::newRow("broker gone (deadman)") << "broker-gone" << 500 + 100;
}

void TestBrokerOrdersConsole::waysOutOfARemoteDrive() {
    // What ends a remote drive, and how soon the robot gets "s": the README's row for it.
    QFETCH(QString, way);
    QFETCH(int, limitMs);
    MqttBroker broker(MqttBroker::Options{false, false, false});
    QVERIFY(broker.start());
    ConsoleRig rig;
    RobotLog robot(rig);
    QVERIFY(rig.startScanning());
    BrokerLink link(*rig.form, settingsFor(broker, QString(), true));
    BrokerConnection &connection = link.connection();
    QVERIFY(ready(connection));
    const qint64 sent = robot.clock.elapsed();
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left":5,"right":5})")));
    QVERIFY(QTest::qWaitFor([&] { return !robot.wheels().isEmpty(); }, 3000));
    const int from = robot.size();
    qint64 start = robot.clock.elapsed();
    if (way == QLatin1String("deadman")) {
        start = sent;
    } else if (way == QLatin1String("drive-stop")) {
        QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", R"({"stop":true})"));
    } else if (way == QLatin1String("all-stop")) {
        QVERIFY(mqttPublish(broker, "robot-compass/all/stop", "{}"));
    } else if (way == QLatin1String("hold")) {
        QVERIFY(mqttRetain(broker, "robot-compass/r1/hold", "{}"));
    } else if (way == QLatin1String("pad")) {
        QTest::mouseClick(rig.form->ButtonStop, Qt::LeftButton);
    } else if (way == QLatin1String("switch")) {
        QTest::mouseClick(link.controls()->remoteSwitch(), Qt::LeftButton);
    } else if (way == QLatin1String("broker-gone")) {
        start = sent;
        broker.kill();
    }
    QVERIFY(QTest::qWaitFor([&] { return robot.bodies.mid(from).contains("s"); }, 3000));
    const qint64 took = robot.times.at(robot.bodies.indexOf("s", from)) - start;
    qInfo("%s: \"s\" after %lld ms", qPrintable(way), static_cast<long long>(took));
    QVERIFY2(took <= limitMs, qPrintable(QString::number(took)));
    QTest::qWait(700);
    // Once: nothing drives after it, and no second "s" from the deadman.
    QCOMPARE(robot.wheels(from), QList<QByteArray>{});
    QCOMPARE(robot.bodies.mid(from).count("s"), 1);
    QVERIFY(rig.stopAndWaitIdle());
}

QTEST_MAIN(TestBrokerOrdersConsole)
#include "test_broker_orders_console.moc"
