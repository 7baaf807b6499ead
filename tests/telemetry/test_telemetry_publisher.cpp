// What is published, against a real mosquitto: readings at most at the rate, every scan
// counted; retained status and calibration, published again after the broker comes back;
// what was dropped meanwhile, counted on the event topic; the link's events.
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "telemetry_publisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// A scan counts as a reading here through its reading flag; the offsets are zeroed and only the
// heading differs between calls.
ScanValues aReading(float heading) {
    ScanValues scan;
    scan.reading = true;
    scan.devHeading = heading;
    scan.offsetX = 0;
    scan.offsetY = 0;
    return scan;
}

struct PublisherRig {
    // link and calibration are declared before client and publisher because the sources capture
    // this and read them. The client is started only in the body, when the publisher is already
    // there to see the first connection.
    PublisherRig(MqttBroker &broker, double rateHz)
        : client([&] {
              MqttClient::Settings s;
              QString error;
              s.broker = *BrokerUrl::parse(broker.url(), &error);
              s.clientId = QStringLiteral("publisher-test");
              return s;
          }()),
          publisher(client, QStringLiteral("p1"), rateHz, sources()) {
        client.start();
    }
    // The sources are functions, not values, so a test can change link or calibration and then
    // tell the publisher, which asks for the current state.
    TelemetryPublisher::Sources sources() {
        TelemetryPublisher::Sources s;
        s.link = [this] { return link; };
        s.port = [] { return QStringLiteral("/dev/pts/9"); };
        s.calibration = [this] { return calibration; };
        return s;
    }
    bool connected() {
        return QTest::qWaitFor([&] { return client.state() == MqttClient::State::Connected; },
                               5000);
    }
    // Scans with readings every periodMs for durationMs.
    void scan(int periodMs, int durationMs) {
        // The number of scans is fixed by the loop, not by the clock: 2000 ms at a period of 10
        // gives 200 scans even if each qWait() takes longer. qWait() also keeps the client's event
        // loop running.
        for (int t = 0; t < durationMs; t += periodMs) {
            publisher.scanDone(aReading(static_cast<float>(t % 360)));
            QTest::qWait(periodMs);
        }
    }

    QString link = QStringLiteral("Idle");
    calib::CalibrationRecord calibration;
    MqttClient client;
    TelemetryPublisher publisher;
};

// Gives 0 if the payload has no n, which matches no reading since the numbers start at 1.
qint64 numberOf(const QByteArray &reading) {
    return QJsonDocument::fromJson(reading).object().value("n").toInteger();
}

} // namespace

class TestTelemetryPublisher : public QObject {
    Q_OBJECT
private slots:
    void eventsBeforeTheFirstConnectionWaitForIt();
    void readingsAtMostAtTheRate_data();
    void readingsAtMostAtTheRate();
    void retainedAgainAndDroppedCounted();
    void linkEvents();
};

void TestTelemetryPublisher::readingsAtMostAtTheRate_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("least");
    QTest::addColumn<int>("most");
    // 2 s of scans: at 10 Hz from scans every 10 ms, 20 of 200 readings; at 100 Hz from
    // scans every 20 ms (slower than the rate), every one of them.
    QTest::newRow("10 Hz of 100 scans/s") << 10.0 << 10 << 17 << 21;
    // At 100 Hz a reading may go out every 10 ms and scans come every 20 ms, so none is held back.
    // The -1 stands for "exactly as many as scans".
    QTest::newRow("100 Hz of 50 scans/s") << 100.0 << 20 << -1 << -1;
}

void TestTelemetryPublisher::readingsAtMostAtTheRate() {
    QFETCH(double, rateHz);
    QFETCH(int, periodMs);
    QFETCH(int, least);
    QFETCH(int, most);
    MqttBroker broker;
    QVERIFY(broker.start());
    // Subscribed before the publisher exists, so the count starts with its first reading.
    MqttWatch watch(broker, QStringLiteral("robot-compass/p1/reading"));
    QVERIFY(watch.ready());
    PublisherRig rig(broker, rateHz);
    QVERIFY(rig.connected());
    rig.scan(periodMs, 2000);
    const qint64 scans = 2000 / periodMs;
    // Messages reach the watcher some time after they are published, so the counts are compared
    // only once both agree.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return watch.payloads("robot-compass/p1/reading").size() ==
                   rig.publisher.readingsPublished();
        },
        5000));
    const QList<QByteArray> readings = watch.payloads("robot-compass/p1/reading");
    const int seen = static_cast<int>(readings.size());
    // n counts every reading, published or not: the last one published is among the last
    // scans of the beat.
    const qint64 lastN = numberOf(readings.last());
    if (least < 0) {
        QCOMPARE(seen, scans);
        QCOMPARE(lastN, scans);
    } else {
        QVERIFY2(seen >= least && seen <= most, qPrintable(QString::number(seen)));
        // One beat of the rate is 1000 / 10 / 10 = 10 scans, so the last n must be above 200 - 10
        // - 1 = 189. Had n counted only the published readings, it would end near 20.
        QVERIFY2(lastN > scans - 1000 / periodMs / rateHz - 1, qPrintable(QString::number(lastN)));
    }
    QCOMPARE(rig.publisher.dropped(), 0);
}

void TestTelemetryPublisher::retainedAgainAndDroppedCounted() {
    MqttBroker broker;
    QVERIFY(broker.start());
    // At 1000 Hz a beat is 1 ms, far shorter than the 10 ms between scans, so the rate holds back
    // no reading and each one counts as dropped.
    PublisherRig rig(broker, 1000);
    QVERIFY(rig.connected());
    rig.link = QStringLiteral("Connected to /dev/pts/9");
    rig.publisher.statusChanged();
    broker.kill();
    // The client has to notice the loss first; until then a reading could still be handed to the
    // dead connection and not be counted.
    QVERIFY(
        QTest::qWaitFor([&] { return rig.client.state() != MqttClient::State::Connected; }, 5000));
    rig.scan(10, 200); // 20 readings, none of them sent
    rig.calibration.offset = {12.5, -3};
    rig.publisher.calibrationChanged();
    // The 20 readings and the calibration make 21. More is allowed, since other messages may be
    // dropped as well.
    QVERIFY(rig.publisher.dropped() >= 21);
    const qint64 dropped = rig.publisher.dropped();
    // A broker with nothing retained (no persistence): what a dashboard sees once it is back.
    QVERIFY(broker.start());
    // The client still has the URL it was given at construction and reconnects by itself, so the
    // broker has to come back at the same address.
    MqttWatch watch(broker, QStringLiteral("robot-compass/#"));
    QVERIFY(watch.ready());
    QVERIFY(rig.connected());
    QVERIFY(
        QTest::qWaitFor([&] { return !watch.payloads("robot-compass/p1/event").isEmpty(); }, 5000));
    const QJsonObject event =
        QJsonDocument::fromJson(watch.payloads("robot-compass/p1/event").first()).object();
    QCOMPARE(event.value("event").toString(), QStringLiteral("dropped"));
    // At least the number seen before the restart, because more may be dropped until the
    // connection is back. Reporting it sets the counter to 0 again.
    QVERIFY(event.value("count").toInteger() >= dropped);
    QCOMPARE(rig.publisher.dropped(), 0);
    QCOMPARE(QJsonDocument::fromJson(watch.payloads("robot-compass/p1/status").value(0))
                 .object()
                 .value("link")
                 .toString(),
             QStringLiteral("Connected to /dev/pts/9"));
    // Only the offset was set; the rest are the defaults of a new record, with the identity matrix
    // and soft iron off. This is the calibration changed while the broker was away.
    QCOMPARE(watch.payloads("robot-compass/p1/calibration").value(0),
             QByteArray("{\"offset\":[12.5,-3],\"soft-iron-matrix\":[1,0,0,1],\"soft-iron\":"
                        "\"off\",\"device\":\"\"}"));

    // Retained: a dashboard that subscribes later still gets both at once.
    MqttWatch late(broker, QStringLiteral("robot-compass/p1/+"));
    QVERIFY(late.ready());
    QVERIFY(QTest::qWaitFor([&] { return late.messages().size() >= 2; }, 5000));
    // A broker keeps one retained message per topic, so a late subscriber gets just the latest of
    // each. Events are not retained: an old one would look like news.
    QCOMPARE(late.payloads("robot-compass/p1/calibration").size(), 1);
    QCOMPARE(late.payloads("robot-compass/p1/status").size(), 1);
    QVERIFY(late.payloads("robot-compass/p1/event").isEmpty());
}

void TestTelemetryPublisher::linkEvents() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/p1/event"));
    QVERIFY(watch.ready());
    PublisherRig rig(broker, 10);
    QVERIFY(rig.connected());
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Opened, QStringLiteral("/dev/pts/9"));
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Lost, QStringLiteral("the line was lost"));
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Closed, QString());
    // Three events sent back to back all arrive in order, though the rig's rate is 10 Hz: the rate
    // limits readings, not events. The last one has an empty text and is still published.
    QVERIFY(QTest::qWaitFor([&] { return watch.messages().size() == 3; }, 5000));
    QStringList words;
    for (const QByteArray &payload : watch.payloads("robot-compass/p1/event"))
        words << QJsonDocument::fromJson(payload).object().value("event").toString();
    QCOMPARE(words, (QStringList{"link-opened", "link-lost", "link-closed"}));
}

// The link's first events come before the broker has answered: they wait for it and go out
// in order, and the first event is no "dropped while the broker was away", as it never was.
void TestTelemetryPublisher::eventsBeforeTheFirstConnectionWaitForIt() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/p1/event"));
    QVERIFY(watch.ready());
    PublisherRig rig(broker, 10);
    QVERIFY(rig.client.state() != MqttClient::State::Connected);
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Opened, QStringLiteral("/dev/pts/9"));
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Greeting, QStringLiteral("normal mode"));
    rig.publisher.statusChanged();
    QVERIFY(rig.connected());
    QVERIFY(QTest::qWaitFor([&] { return watch.messages().size() >= 2; }, 5000));
    QTest::qWait(200);
    QStringList words;
    for (const QByteArray &payload : watch.payloads("robot-compass/p1/event")) {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        words << event.value("event").toString();
        QVERIFY2(!event.value("text").toString().contains(QLatin1String("away")),
                 payload.constData());
    }
    QCOMPARE(words, (QStringList{"link-opened", "link-greeting"}));
    QCOMPARE(rig.publisher.dropped(), 0);
}

QTEST_GUILESS_MAIN(TestTelemetryPublisher)
#include "test_telemetry_publisher.moc"
