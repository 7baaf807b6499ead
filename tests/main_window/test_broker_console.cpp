// The main window with a broker, against a real mosquitto with logins and an ACL: the
// "Broker" indicator, readings on the broker, remote driving through the drive pad's path
// with its deadman, local control taking the robot back, a client without the right that
// cannot drive; and without the MQTT options, nothing of it.
#include "broker_link.h"
#include "console_rig.h"
#include "form_compass.h"
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "remote_drive.h"
#include "status_line.h"
#include "steering_link.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QToolButton>
#include <cmath>

namespace {

// What the robot was told besides the scans' sensor commands.
QList<QByteArray> driveCommands(const ConsoleRig &rig, int from = 0) {
    // The prefix test drops the scans' "[iC0?6]" and keeps "=5,-5" and "s" in the order they
    // arrived. Scans run all the time, so the tests could not compare exact lists without this
    // filter. Callers pass as from the number of commands the peer holds just before the step
    // under test, so that earlier traffic is left out.
    QList<QByteArray> found;
    for (const QByteArray &body : rig.commandsSince(from))
        if (!body.startsWith("[iC0"))
            found << body;
    return found;
}

// Settings for a robot named "r1" that may be driven remotely. Tests that only look at what is
// published set drive to false afterwards. The name fixes the topics, "robot-compass/r1/...", so
// it must match the topic strings written out in the tests.
MqttSettings settingsFor(const MqttBroker &broker, const QString &user) {
    MqttSettings s;
    QString error;
    // The parsed address is dereferenced without a check and error is not looked at, so the
    // broker's URL has to be valid already here, even for a broker that has not been started.
    s.broker = *BrokerUrl::parse(broker.url(), &error);
    s.name = QStringLiteral("r1");
    // An empty user leaves the login unset, which is what the tests with a default MqttBroker use.
    if (!user.isEmpty())
        s.login = BrokerLogin::read(broker.authFile(user), &error);
    s.drive = true;
    // Short, to keep the tests quick. The waits of 500 ms in the driving tests are chosen to
    // outlast it, and a step that must come before the deadman has less than these 300 ms.
    s.deadmanMs = 300;
    return s;
}

// The "event" field of each payload, in order of arrival and with repeats, so callers can count a
// word as well as look for it. A payload that is not JSON, or has no such field, gives an empty
// string instead of being left out.
QStringList eventWords(const MqttWatch &watch) {
    QStringList words;
    for (const QByteArray &payload : watch.payloads(QStringLiteral("robot-compass/r1/event")))
        words << QJsonDocument::fromJson(payload).object().value("event").toString();
    return words;
}

// The program's subscriptions with --mqtt-drive: its status, the two holds, the two stops,
// identify and, last, drive.
constexpr int kSubscriptions = 7;

// Keeps the event loop running while it waits, up to 5 s, and returns as soon as the client is
// connected. Being connected does not mean being subscribed: tests that publish drive commands
// also wait for the broker's SUBACK lines.
bool connected(BrokerConnection &connection) {
    return QTest::qWaitFor(
        [&] { return connection.client().state() == MqttClient::State::Connected; }, 5000);
}

} // namespace

// The tests share no fixture: each builds its own rig and, where it needs one, its own broker. The
// order of the locals matters. Broker, rig and link are declared in that order and destroyed in
// reverse, so a BrokerLink is gone before the form it was given by reference.
class TestBrokerConsole : public QObject {
    Q_OBJECT
private slots:
    void withoutTheOptionsNothingChanges();
    void indicatorTellsTheBrokersState();
    void readingsReachTheBroker();
    void steeringOnTheBroker();
    void statusTellsWhoDrivesAndTheCalibration();
    // Qt Test finds this slot by its "_data" suffix and runs the test of the same name once for
    // each row it adds.
    void homeAssistantDiscovery_data();
    void homeAssistantDiscovery();
    void remoteDrivingWithDeadmanAndLocalControl();
    void clientWithoutTheRightCannotDrive();
    void brokerLostWhileDrivingStillStops();
};

// No BrokerLink is made here, so the three lookups by object name must find nothing: those widgets
// belong to the broker's side and not to the plain form.
void TestBrokerConsole::withoutTheOptionsNothingChanges() {
    ConsoleRig rig;
    QVERIFY(!rig.form->findChild<QLabel *>(QStringLiteral("BrokerIndicator")));
    QVERIFY(!rig.form->findChild<QToolButton *>(QStringLiteral("RemoteSwitch")));
    QVERIFY(!rig.form->findChild<QWidget *>(QStringLiteral("BrokerControls")));
    rig.start();
    // Taken after start(), so whatever the rig sent while starting does not count as driving.
    const int from = static_cast<int>(rig.peer.commands().size());
    QTest::mouseClick(rig.form->ButtonGo, Qt::LeftButton);
    QTest::mouseClick(rig.form->ButtonStop, Qt::LeftButton);
    // Both clicks are made before the event loop runs again here, yet both commands must arrive:
    // the stop follows the "=10,10" and does not replace it.
    QVERIFY(QTest::qWaitFor([&] { return driveCommands(rig, from).size() == 2; }, 3000));
    QCOMPARE(driveCommands(rig, from), (QList<QByteArray>{"=10,10", "s"}));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerConsole::indicatorTellsTheBrokersState() {
    MqttBroker broker(MqttBroker::Options{true, false});
    ConsoleRig rig;
    // Made before broker.start(), so there is nothing to connect to yet and the indicator has to
    // show its connecting state.
    BrokerLink absentLink(*rig.form, settingsFor(broker, QStringLiteral("robot")));
    BrokerConnection &absent = absentLink.connection();
    QLabel *indicator = rig.form->findChild<QLabel *>(QStringLiteral("BrokerIndicator"));
    QVERIFY(indicator);
    // Only the beginning is compared, which leaves room for more words after it.
    QVERIFY2(indicator->text().startsWith(QStringLiteral("Broker: connecting…")),
             qPrintable(indicator->text()));
    // As readable as the link's text: the state is its name, and it is not dimmed.
    QCOMPARE(indicator->accessibleName(), indicator->text());
    QCOMPARE(indicator->palette().color(QPalette::WindowText),
             rig.form->palette().color(QPalette::WindowText));
    QVERIFY(broker.start());
    // The client tries again only when its retry delay has run out, so the limit is that delay
    // plus 3 s for the connection itself: with a delay of 2000 ms, 5000 ms. The limit is worked
    // out once, before the wait begins.
    QVERIFY(
        QTest::qWaitFor([&] { return indicator->text() == QStringLiteral("Broker: connected"); },
                        absent.client().retryDelayMs() + 3000));
    QCOMPARE(indicator->accessibleName(), QStringLiteral("Broker: connected"));
    QCOMPARE(indicator->palette().color(QPalette::WindowText),
             rig.form->palette().color(QPalette::WindowText));

    // A login the broker refuses: its reason in words, never the password.
    ConsoleRig other;
    MqttSettings wrong = settingsFor(broker, QString());
    // The first link is still connected as "r1", and the broker's log shows the client id built
    // from the name. Under MQTT a second client with the same id pushes the first one out, so this
    // one needs another name.
    wrong.name = QStringLiteral("r2");
    // The user is one the broker knows and only the password is wrong. The text used as the
    // password is distinctive enough to be searched for in what the window shows.
    wrong.login = BrokerLogin{QStringLiteral("robot"), QStringLiteral("not-the-pw")};
    BrokerLink refused(*other.form, wrong);
    QLabel *refusedIndicator = other.form->findChild<QLabel *>(QStringLiteral("BrokerIndicator"));
    QVERIFY(QTest::qWaitFor(
        [&] { return refusedIndicator->text().contains(QLatin1String("refused")); }, 5000));
    QVERIFY2(refusedIndicator->text().contains(QLatin1String("not authorised")),
             qPrintable(refusedIndicator->text()));
    QVERIFY(!refusedIndicator->text().contains(QLatin1String("not-the-pw")));
    // The tooltip is a second place where the reason may be shown, so it is searched as well as
    // the text.
    QVERIFY(!refusedIndicator->toolTip().contains(QLatin1String("not-the-pw")));
}

void TestBrokerConsole::readingsReachTheBroker() {
    MqttBroker broker;
    QVERIFY(broker.start());
    // "+" stands for exactly one topic level, so this one watch gathers reading, event and status.
    // It has to be ready before the rig starts, or messages that are not retained could pass
    // before it listens.
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/+"));
    QVERIFY(watch.ready());
    ConsoleRig rig;
    MqttSettings settings = settingsFor(broker, QString());
    settings.drive = false;
    BrokerLink link(*rig.form, settings);
    BrokerConnection &connection = link.connection();
    // With drive set to false the link offers no switch, although the broker is in use.
    QVERIFY(!rig.form->findChild<QToolButton *>(QStringLiteral("RemoteSwitch")));
    QVERIFY(connected(connection));
    rig.start();
    QVERIFY(QTest::qWaitFor([&] { return watch.payloads("robot-compass/r1/reading").size() >= 3; },
                            5000));
    // The rig's robot: heading 0x012C tenths = 30.0 degrees, s1 = 0xFF38 = -200, s2 = 0x0064 = 100.
    const QJsonObject reading =
        QJsonDocument::fromJson(watch.payloads("robot-compass/r1/reading").last()).object();
    QCOMPARE(reading.value("heading").toDouble(), 30.0);
    QCOMPARE(reading.value("s1").toInt(), -200);
    QCOMPARE(reading.value("s2").toInt(), 100);
    // With the rig's values x comes out as s2 (100) and y as minus s1 (200), which is where the
    // bearing of 26.57 degrees in the steering test comes from: atan(100 / 200).
    QCOMPARE(reading.value("x").toDouble(), 100.0);
    QCOMPARE(reading.value("y").toDouble(), 200.0);
    // Needs no wait of its own: three readings have arrived, and the port had to be open before
    // the first of them.
    QVERIFY(eventWords(watch).contains(QStringLiteral("link-opened")));
    // The last status is taken because earlier ones may date from before the port was open and
    // would not name it.
    const QJsonObject status =
        QJsonDocument::fromJson(watch.payloads("robot-compass/r1/status").last()).object();
    QCOMPARE(status.value("state").toString(), QStringLiteral("online"));
    QCOMPARE(status.value("port").toString(), rig.peer.slavePath());
    QVERIFY(rig.stopAndWaitIdle());
    // Closing the port and the event's way through the broker to the watch take separate turns of
    // the event loop, so the word is waited for.
    QVERIFY(QTest::qWaitFor(
        [&] { return eventWords(watch).contains(QStringLiteral("link-closed")); }, 5000));
}

void TestBrokerConsole::steeringOnTheBroker() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/+"));
    QVERIFY(watch.ready());
    ConsoleRig rig;
    MqttSettings settings = settingsFor(broker, QString());
    settings.drive = false;
    settings.rateHz = 100;
    BrokerLink link(*rig.form, settings);
    BrokerConnection &connection = link.connection();
    QVERIFY(connected(connection));
    rig.start();
    const auto readings = [&] { return watch.payloads("robot-compass/r1/reading"); };
    QVERIFY(QTest::qWaitFor([&] { return readings().size() >= 2; }, 5000));
    // The "steering" field is missing, not zero, while nothing steers automatically. A zero would
    // read as a real heading.
    QVERIFY(!QJsonDocument::fromJson(readings().last()).object().contains("steering"));

    steering::SteeringControl &control = rig.form->steering().control();
    // A declination other than zero makes the steering heading differ from the bearing: 26.57 +
    // 2.5 = 29.07 degrees. With zero, a mix-up of the two would go unnoticed.
    control.setDeclination(2.5);
    QVERIFY(control.turnTo(120));
    QVERIFY(QTest::qWaitFor([&] { return eventWords(watch).contains("steering-started"); }, 3000));
    // The rig's robot stands still at a bearing of 26.57 degrees (x 100, y 200); new offsets
    // move the bearing, and each reading carries the heading of its own scan.
    const qsizetype before = readings().size();
    // Two readings at the old bearing first, then two more after the offset changes, so the loop
    // below sees both sides of the change.
    QVERIFY(QTest::qWaitFor([&] { return readings().size() >= before + 2; }, 3000));
    rig.form->compass()->TextAtx->setText(QStringLiteral("-100"));
    QVERIFY(QTest::qWaitFor([&] { return readings().size() >= before + 4; }, 3000));
    int steeredReadings = 0;
    for (const QByteArray &payload : readings().mid(before)) {
        const QJsonObject steered = QJsonDocument::fromJson(payload).object();
        // A reading taken around the start of steering may still lack the field. It is skipped
        // here, and the count after the loop makes sure that enough were compared.
        if (!steered.contains("steering"))
            continue;
        ++steeredReadings;
        // The bearing is published as the scan's float has it.
        QVERIFY2(std::abs(steered.value("steering").toDouble() -
                          (steered.value("bearing").toDouble() + 2.5)) < 1e-4,
                 payload.constData());
    }
    // Without this the loop would pass even if no reading had the field. At least four readings
    // are looked at, so one may lack it.
    QVERIFY(steeredReadings >= 3);

    QTest::mouseClick(rig.form->ButtonStop, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return eventWords(watch).contains("steering-ended"); }, 3000));
    QString endText;
    // Goes through all events and keeps the text of the last "steering-ended", since other events
    // may come before or after it.
    for (const QByteArray &payload : watch.payloads(QStringLiteral("robot-compass/r1/event"))) {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        if (event.value("event") == QLatin1String("steering-ended"))
            endText = event.value("text").toString();
    }
    QVERIFY2(endText.startsWith(QLatin1String("stopped: the drive pad was used")),
             qPrintable(endText));
    // A reading from before the stop may still be on its way, so two more are awaited before the
    // last one is checked for the missing field.
    const qsizetype ended = readings().size();
    QVERIFY(QTest::qWaitFor([&] { return readings().size() >= ended + 2; }, 3000));
    QVERIFY(!QJsonDocument::fromJson(readings().last()).object().contains("steering"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerConsole::statusTellsWhoDrivesAndTheCalibration() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/r1/status"));
    QVERIFY(watch.ready());
    ConsoleRig rig;
    MqttSettings settings = settingsFor(broker, QString());
    settings.drive = false;
    BrokerLink link(*rig.form, settings);
    BrokerConnection &connection = link.connection();
    QVERIFY(connected(connection));
    rig.start();
    const auto status = [&] {
        // Until the first status arrives the list is empty and last() must not be called on it.
        // The empty object returned instead has no keys, so the waits below simply go on.
        const QList<QByteArray> all = watch.payloads("robot-compass/r1/status");
        return all.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(all.last()).object();
    };
    // Every scan of the rig's robot brings a reading; nothing has been fitted yet.
    QVERIFY(QTest::qWaitFor([&] { return status().contains("reading_share"); }, 5000));
    QCOMPARE(status().value("reading_share").toDouble(), 1.0);
    QCOMPARE(status().value("driver").toString(), QStringLiteral("local"));
    QCOMPARE(status().value("verdict").toString(), QStringLiteral("not-enough-data"));
    // The "automatic" field is there only while the robot steers itself. It is absent both before
    // the turn and after the stop.
    QVERIFY(!status().contains("automatic"));

    rig.form->steering().control().setLearnFirst(false); // the turn itself, not learning first
    QVERIFY(rig.form->steering().control().turnTo(120));
    QVERIFY(QTest::qWaitFor(
        [&] { return status().value("driver").toString() == QLatin1String("steering"); }, 3000));
    // The text must name the target given to turnTo(), so it is searched for "120" and not
    // compared word for word.
    QVERIFY2(status().value("automatic").toString().contains(QLatin1String("120")),
             qPrintable(status().value("automatic").toString()));
    // A stop by hand ends the automatic turn, and the driver goes from "steering" back to "local"
    // with no further step.
    QTest::mouseClick(rig.form->ButtonStop, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] { return status().value("driver").toString() == QLatin1String("local"); }, 3000));
    QVERIFY(!status().contains("automatic"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerConsole::homeAssistantDiscovery_data() {
    QTest::addColumn<bool>("asked");
    QTest::newRow("--mqtt-ha") << true;
    QTest::newRow("without") << false;
}

void TestBrokerConsole::homeAssistantDiscovery() {
    QFETCH(bool, asked);
    MqttBroker broker;
    QVERIFY(broker.start());
    ConsoleRig rig;
    MqttSettings settings = settingsFor(broker, QString());
    settings.drive = false;
    settings.homeAssistant = asked;
    {
        // The link lives only in this block. It is gone before the watch subscribes, so whatever
        // the watch receives was kept by the broker and not sent live.
        BrokerLink link(*rig.form, settings);
        BrokerConnection &connection = link.connection();
        QVERIFY(connected(connection));
        // Runs the event loop a little longer, so that messages queued on connecting leave before
        // the link is destroyed.
        QTest::qWait(300);
    }
    // Retained: a dashboard that starts later finds them.
    MqttWatch watch(broker, QStringLiteral("homeassistant/#"));
    QVERIFY(watch.ready());
    const QStringList sensors{"heading", "link", "calibration"};
    // Messages that must come can be waited for by count. That none come can only be seen by
    // letting a fixed time pass, hence the plain wait of 500 ms in the other case.
    if (asked)
        QVERIFY(QTest::qWaitFor([&] { return watch.messages().size() >= sensors.size(); }, 5000));
    else
        QTest::qWait(500);
    if (!asked) {
        QVERIFY(watch.messages().isEmpty());
        return;
    }
    // The wait above ends at three or more; this makes it exactly three, so a config for an
    // unlisted sensor would fail.
    QCOMPARE(watch.messages().size(), sensors.size());
    for (const QString &sensor : sensors) {
        const QString topic =
            QStringLiteral("homeassistant/sensor/robot_compass_r1_%1/config").arg(sensor);
        const QList<QByteArray> payloads = watch.payloads(topic);
        QVERIFY2(payloads.size() == 1, qPrintable(topic));
        const QJsonObject config = QJsonDocument::fromJson(payloads.first()).object();
        // The id repeats the middle part of the topic, for example "robot_compass_r1_heading". It
        // has to differ between sensors and between robots, which is why it holds both names.
        QCOMPARE(config.value("unique_id").toString(),
                 QStringLiteral("robot_compass_r1_") + sensor);
        QCOMPARE(config.value("availability_topic").toString(),
                 QStringLiteral("robot-compass/r1/status"));
        QCOMPARE(config.value("payload_not_available").toString(), QStringLiteral("offline"));
        QCOMPARE(config.value("device").toObject().value("name").toString(), QStringLiteral("r1"));
        // The heading follows each reading, while link and calibration are taken from the status.
        // The template has to name a field that the chosen topic really carries.
        const QString state = config.value("state_topic").toString();
        const QString value = config.value("value_template").toString();
        if (sensor == QLatin1String("heading")) {
            QCOMPARE(state, QStringLiteral("robot-compass/r1/reading"));
            QVERIFY2(value.contains(QLatin1String("value_json.bearing")), qPrintable(value));
            QCOMPARE(config.value("unit_of_measurement").toString(), QStringLiteral("\u00B0"));
        } else {
            QCOMPARE(state, QStringLiteral("robot-compass/r1/status"));
            QVERIFY2(value.contains(sensor == QLatin1String("link")
                                        ? QLatin1String("value_json.link")
                                        : QLatin1String("value_json.verdict")),
                     qPrintable(value));
        }
    }
}

void TestBrokerConsole::remoteDrivingWithDeadmanAndLocalControl() {
    MqttBroker broker(MqttBroker::Options{true, false});
    QVERIFY(broker.start());
    MqttWatch events(broker, QStringLiteral("robot-compass/r1/event"), QStringLiteral("viewer"));
    QVERIFY(events.ready());
    ConsoleRig rig;
    BrokerLink link(*rig.form, settingsFor(broker, QStringLiteral("robot")));
    BrokerConnection &connection = link.connection();
    QVERIFY(connected(connection));
    auto *remote = rig.form->findChild<QToolButton *>(QStringLiteral("RemoteSwitch"));
    auto *driver = rig.form->findChild<QLabel *>(QStringLiteral("StatusDriver"));
    QVERIFY(remote && driver);
    // Remote driving is allowed from the start when drive is set; nobody has to press the switch
    // first.
    QVERIFY(remote->isChecked());
    QCOMPARE(remote->accessibleName(), QStringLiteral("Remote"));
    rig.start();
    // Drive is the last of the seven subscriptions, so the seventh SUBACK in the log means that it
    // is in place. A command published earlier would reach no subscriber and be lost.
    QVERIFY(QTest::qWaitFor(
        [&] { return broker.log().count("Sending SUBACK to robot-compass-r1") >= kSubscriptions; },
        5000));

    int from = static_cast<int>(rig.peer.commands().size());
    QElapsedTimer sent;
    // Started before the command is published, so it runs slightly ahead of the deadman. The check
    // for at least 300 ms below therefore holds however long the message is under way.
    sent.start();
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive",
                        stampedNow(R"({"left": 5, "right": -5, "client": "desk-3"})"), "driver"));
    QVERIFY(QTest::qWaitFor([&] { return !driveCommands(rig, from).isEmpty(); }, 3000));
    QCOMPARE(driveCommands(rig, from), QList<QByteArray>{"=5,-5"});
    QCOMPARE(driver->text(), QStringLiteral("remote: desk-3"));
    // The deadman: "s" once, at the deadman time after the command (plus an exchange).
    QVERIFY(QTest::qWaitFor([&] { return driveCommands(rig, from).size() == 2; }, 3000));
    QVERIFY2(sent.elapsed() >= 300, qPrintable(QString::number(sent.elapsed())));
    // Longer than the deadman time, so a second "s" would show up in the list compared next.
    QTest::qWait(500);
    QCOMPARE(driveCommands(rig, from), (QList<QByteArray>{"=5,-5", "s"}));
    QCOMPARE(driver->text(), QStringLiteral("local"));

    // Out of range: refused, nothing driven, a line on the event topic.
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 99, "right": 0})"),
                        "driver"));
    QVERIFY(QTest::qWaitFor([&] { return eventWords(events).contains(QStringLiteral("refused")); },
                            3000));
    // The "refused" event shows that the message has been dealt with, so the count can be checked
    // at once: still the "=5,-5" and its "s".
    QCOMPARE(driveCommands(rig, from).size(), 2);

    // The drive pad takes the robot back: the remote side is locked out, the switch up.
    from = static_cast<int>(rig.peer.commands().size());
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive",
                        stampedNow(R"({"linear": 1, "angular": 0})"), "driver"));
    // A linear speed of 1 with no turn arrives as "=10,10". The click that follows has to come
    // within the 300 ms deadman, or an "s" would stand between the two commands.
    QVERIFY(QTest::qWaitFor([&] { return !driveCommands(rig, from).isEmpty(); }, 3000));
    QTest::mouseClick(rig.form->ButtonLeft, Qt::LeftButton);
    // Checked with no wait in between: the lock-out takes effect inside the click itself, before
    // another message from the broker can be handled.
    QVERIFY(!remote->isChecked());
    QCOMPARE(driver->text(), QStringLiteral("local (remote locked out)"));
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 7, "right": 7})"),
                        "driver"));
    // The events add up over the whole test: one refusal for the speed of 99, and now one for
    // driving while locked out.
    QVERIFY(QTest::qWaitFor(
        [&] { return eventWords(events).count(QStringLiteral("refused")) == 2; }, 3000));
    QTest::qWait(500); // past the deadman: no "s" over the operator's command either
    QCOMPARE(driveCommands(rig, from), (QList<QByteArray>{"=10,10", "=-4,4"}));

    // "Remote" pressed again: remote driving is back.
    QTest::mouseClick(remote, Qt::LeftButton);
    QVERIFY(remote->isChecked());
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 7, "right": 7})"),
                        "driver"));
    // The list still begins with "=10,10" and "=-4,4", so four entries mean the new "=7,7" and the
    // "s" of its deadman, as nothing follows it up.
    QVERIFY(QTest::qWaitFor([&] { return driveCommands(rig, from).size() == 4; }, 3000));
    QCOMPARE(driveCommands(rig, from).mid(2), (QList<QByteArray>{"=7,7", "s"}));

    // Its key works the switch as a click does.
    rig.form->activateWindow();
    // A key shortcut works only in the active window, so the keys must wait for the activation.
    QVERIFY(QTest::qWaitForWindowActive(rig.form.get()));
    // (a button's key clicks it a moment later, as it shows the press)
    QTest::keyClick(rig.form.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return !remote->isChecked(); }, 1000));
    QCOMPARE(driver->text(), QStringLiteral("local (remote locked out)"));
    QTest::keyClick(rig.form.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(QTest::qWaitFor([&] { return remote->isChecked(); }, 1000));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerConsole::clientWithoutTheRightCannotDrive() {
    MqttBroker broker(MqttBroker::Options{true, false});
    QVERIFY(broker.start());
    ConsoleRig rig;
    BrokerLink link(*rig.form, settingsFor(broker, QStringLiteral("robot")));
    BrokerConnection &connection = link.connection();
    QVERIFY(connected(connection));
    rig.start();
    QVERIFY(QTest::qWaitFor(
        [&] { return broker.log().count("Sending SUBACK to robot-compass-r1") >= kSubscriptions; },
        5000));
    // Taken once all subscriptions are in place, so a command from any of the three clients below
    // would be counted.
    const int from = static_cast<int>(rig.peer.commands().size());
    // "viewer" may only read and an anonymous client may not even connect: the broker drops
    // the first and refuses the second; then "driver", who may, to show the path was open.
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 3, "right": 3})"),
                        "viewer"));
    QVERIFY(!mqttPublish(broker, "robot-compass/r1/drive",
                         stampedNow(R"({"left": 4, "right": 4})"))); // refused
    QVERIFY(mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 5, "right": 5})"),
                        "driver"));
    QVERIFY(QTest::qWaitFor([&] { return !driveCommands(rig, from).isEmpty(); }, 3000));
    // Only the first command is compared, because the deadman's "s" may already have followed. Had
    // the message from "viewer" got through, "=3,3" would stand here, since it was published
    // earlier.
    QCOMPARE(driveCommands(rig, from).constFirst(), QByteArray("=5,5"));
    // The log tells that the broker itself turned the message away, and not the program after
    // receiving it.
    QVERIFY(broker.log().contains("Denied PUBLISH from"));
    QVERIFY(broker.log().contains("'robot-compass/r1/drive'"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBrokerConsole::brokerLostWhileDrivingStillStops() {
    MqttBroker broker;
    QVERIFY(broker.start());
    ConsoleRig rig;
    BrokerLink link(*rig.form, settingsFor(broker, QString()));
    BrokerConnection &connection = link.connection();
    QVERIFY(connected(connection));
    rig.start();
    QVERIFY(QTest::qWaitFor(
        [&] { return broker.log().count("Sending SUBACK to robot-compass-r1") >= kSubscriptions; },
        5000));
    const int from = static_cast<int>(rig.peer.commands().size());
    QVERIFY(
        mqttPublish(broker, "robot-compass/r1/drive", stampedNow(R"({"left": 5, "right": 5})")));
    QVERIFY(QTest::qWaitFor([&] { return !driveCommands(rig, from).isEmpty(); }, 3000));
    // The broker goes while the robot is moving, so no stop can come from the remote side any
    // more. The "s" awaited next has to come from the program's own deadman.
    broker.kill();
    QVERIFY(QTest::qWaitFor([&] { return driveCommands(rig, from).size() == 2; }, 3000));
    QCOMPARE(driveCommands(rig, from), (QList<QByteArray>{"=5,5", "s"}));
    // Scans go on while the broker is away.
    const int scansBefore = static_cast<int>(rig.peer.commands().count("[iC0?6]"));
    QTest::qWait(500);
    // Three more scans in half a second means that scanning goes on at its pace and does not wait
    // for the connection to come back.
    QVERIFY(rig.peer.commands().count("[iC0?6]") >= scansBefore + 3);
    QVERIFY(rig.stopAndWaitIdle());
}

// The tests build real windows, which need a QApplication before the first widget exists. This
// macro makes one, and QTEST_GUILESS_MAIN would not.
QTEST_MAIN(TestBrokerConsole)
#include "test_broker_console.moc"
