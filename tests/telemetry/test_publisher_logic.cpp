// The publisher's rules without a broker or a wait: a message sink that lists what it is
// given and is up or down as the case says, and clocks the case moves by hand.
#include "message_sink.h"
#include "telemetry_publisher.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// One accepted publish call, kept whole so that a case can check the order, the payload and the
// retain flag afterwards.
struct Message {
    QString topic;
    QByteArray payload;
    bool retain = false;
};

// Records only what it accepts. A refused message leaves no trace here, so a case reads losses
// from the publisher's own dropped().
class ListSink : public MessageSink {
public:
    bool publish(const QString &topic, const QByteArray &payload, bool retain) override {
        // Refusal is told through the return value alone; while down, nothing is listed.
        if (!up)
            return false;
        sent.append({topic, payload, retain});
        return true;
    }
    void comeUp() {
        // Set before the signal: slots that run inside the emit publish at once, and would be
        // refused if the sink still counted as down.
        up = true;
        emit connected();
    }
    // Matches the whole topic, in the order sent. The "p1" in the prefix has to agree with the
    // name Rig gives the publisher.
    QList<Message> on(const QString &leaf) const {
        QList<Message> out;
        for (const Message &m : sent) {
            if (m.topic == QStringLiteral("robot-compass/p1/") + leaf)
                out.append(m);
        }
        return out;
    }
    // A payload without an "event" text yields an empty word, not a gap, so a malformed event
    // still fails a list comparison.
    QStringList events() const {
        QStringList words;
        for (const Message &m : on(QStringLiteral("event")))
            words << QJsonDocument::fromJson(m.payload).object().value("event").toString();
        return words;
    }

    bool up = false;
    QList<Message> sent;
};

ScanValues aReading(double offsetX = 0) {
    ScanValues scan;
    scan.reading = true;
    scan.offsetX = offsetX;
    scan.offsetY = 0;
    return scan;
}

// Member order matters: the publisher is built from the sink and from sources reading the
// calibration, so it is declared last, constructed after them and destroyed before them.
struct Rig {
    explicit Rig(double rateHz) : publisher(sink, QStringLiteral("p1"), rateHz, sources()) {
        // Both clocks read the fields at each call, so changing steadyNs or wallMs is all it takes
        // to move time.
        publisher.setClocks({[this] { return steadyNs; }, [this] { return wallMs; }});
    }
    TelemetryPublisher::Sources sources() {
        TelemetryPublisher::Sources s;
        s.link = [] { return QStringLiteral("Idle"); };
        s.port = [] { return QStringLiteral("/dev/pts/9"); };
        // Returns the record as it stands when asked, which lets a case edit rig.calibration
        // later.
        s.calibration = [this] { return calibration; };
        return s;
    }
    // A scan every periodNs, jittered by jitterNs either way in turn, count times.
    void scans(int count, qint64 periodNs, qint64 jitterNs = 0) {
        for (int i = 0; i < count; ++i) {
            // Even scans come early, odd ones late, so the error never builds up: 100 ms with 3 ms
            // of jitter gives 97, 200, 297, 400. The wall clock stays put.
            steadyNs += periodNs + ((i % 2) ? jitterNs : -jitterNs);
            publisher.scanDone(aReading());
        }
    }

    qint64 steadyNs = 0;
    qint64 wallMs = 1767225600000; // 2026-01-01 00:00 UTC
    calib::CalibrationRecord calibration;
    ListSink sink;
    TelemetryPublisher publisher;
};

} // namespace

class TestPublisherLogic : public QObject {
    Q_OBJECT
private slots:
    void readingsOnTheBeat_data();
    void readingsOnTheBeat();
    void readingsCarryTheWallClock();
    void eventsWaitForTheFirstConnection();
    void droppedCountedAndRetainedAgainAfterABreak();
    void calibrationPublishedWhenItDiffers();
};

void TestPublisherLogic::readingsOnTheBeat_data() {
    QTest::addColumn<double>("rateHz");
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("jitterMs");
    QTest::addColumn<int>("published"); // of 100 scans
    QTest::newRow("scans at the rate") << 10.0 << 100 << 0 << 100;
    QTest::newRow("scans at the rate, jittered") << 10.0 << 100 << 3 << 100;
    QTest::newRow("scans twice the rate") << 10.0 << 50 << 0 << 50;
    // 100 scans of 100 ms last 10 s, which at one a second makes 10.
    QTest::newRow("scans ten times the rate") << 1.0 << 100 << 0 << 10;
    QTest::newRow("scans slower than the rate") << 10.0 << 250 << 0 << 100;
}

void TestPublisherLogic::readingsOnTheBeat() {
    QFETCH(double, rateHz);
    QFETCH(int, periodMs);
    QFETCH(int, jitterMs);
    QFETCH(int, published);
    Rig rig(rateHz);
    rig.sink.comeUp();
    rig.scans(100, periodMs * 1000000LL, jitterMs * 1000000LL);
    // One beat either way: where the first scan falls on the beat is a matter of phase.
    QVERIFY2(std::abs(rig.sink.on("reading").size() - published) <= 1,
             qPrintable(QString::number(rig.sink.on("reading").size())));
    QCOMPARE(rig.publisher.readingsPublished(), rig.sink.on("reading").size());
    // Scans thinned out by the beat are not losses: at twice the rate about 50 go unpublished and
    // the count stays 0.
    QCOMPARE(rig.publisher.dropped(), 0);
}

void TestPublisherLogic::readingsCarryTheWallClock() {
    Rig rig(10);
    rig.sink.comeUp();
    rig.scans(1, 100000000);
    const QList<Message> readings = rig.sink.on("reading");
    QCOMPARE(readings.size(), 1);
    QVERIFY(!readings.first().retain);
    const QJsonObject reading = QJsonDocument::fromJson(readings.first().payload).object();
    QCOMPARE(reading.value("time").toString(), QStringLiteral("2026-01-01T00:00:00.000Z"));
    QCOMPARE(reading.value("n").toInteger(), 1);
}

void TestPublisherLogic::eventsWaitForTheFirstConnection() {
    Rig rig(10);
    rig.publisher.linkEvent(ExchangeObserver::LinkEvent::Opened, QStringLiteral("/dev/pts/9"));
    rig.publisher.publishEvent(QStringLiteral("steering-started"), QStringLiteral("turn"));
    // The sink is still down, so both events have to be held by the publisher.
    QVERIFY(rig.sink.sent.isEmpty());
    rig.sink.comeUp();
    // The retained topics first, then the events in order; nothing was dropped.
    QCOMPARE(rig.sink.sent.first().topic, QStringLiteral("robot-compass/p1/status"));
    QVERIFY(rig.sink.sent.first().retain);
    QCOMPARE(rig.sink.on("calibration").size(), 1);
    // The exact list also rules out a "dropped" event among them.
    QCOMPARE(rig.sink.events(), (QStringList{"link-opened", "steering-started"}));
}

void TestPublisherLogic::droppedCountedAndRetainedAgainAfterABreak() {
    Rig rig(10);
    rig.sink.comeUp();
    // Set directly, without a signal: the refused publish calls have to show the break.
    rig.sink.up = false; // the broker went away
    rig.scans(20, 100000000);
    rig.publisher.publishEvent(QStringLiteral("steering-ended"), QStringLiteral("done"));
    // 20 scans, each on a 100 ms beat, plus the one event.
    QCOMPARE(rig.publisher.dropped(), 21);
    // Clears what the first connection sent, so the sizes below count the second alone.
    rig.sink.sent.clear();
    rig.sink.comeUp();
    QCOMPARE(rig.publisher.dropped(), 0);
    QCOMPARE(rig.sink.on("status").size(), 1);
    QCOMPARE(rig.sink.on("calibration").size(), 1);
    // Unlike events from before the first connection, "steering-ended" is not sent late; it
    // survives only in the count.
    QCOMPARE(rig.sink.events(), QStringList{"dropped"});
    const QJsonObject event =
        QJsonDocument::fromJson(rig.sink.on("event").first().payload).object();
    QCOMPARE(event.value("count").toInteger(), 21);
    QVERIFY(event.value("text").toString().contains("while the broker was away"));
}

void TestPublisherLogic::calibrationPublishedWhenItDiffers() {
    Rig rig(10);
    rig.sink.comeUp();
    const qsizetype before = rig.sink.on("calibration").size();
    rig.publisher.calibrationChanged();
    QCOMPARE(rig.sink.on("calibration").size(), before); // as it was
    rig.calibration.offset = {12.5, 0};
    rig.publisher.calibrationChanged();
    QCOMPARE(rig.sink.on("calibration").size(), before + 1);
    QVERIFY(rig.sink.on("calibration").last().retain);
    // Matches compact JSON text, so a change in spacing or number format fails here too.
    QVERIFY(rig.sink.on("calibration").last().payload.contains("[12.5,0]"));
    // A scan alone publishes no calibration: its changes are told, not looked for.
    rig.calibration.offset = {13, 0};
    // The record now differs from the published 12.5, so a scan that compared the two would add a
    // message.
    rig.scans(1, 100000000);
    QCOMPARE(rig.sink.on("calibration").size(), before + 1);
}

// Runs with an event loop but needs no display.
QTEST_GUILESS_MAIN(TestPublisherLogic)
#include "test_publisher_logic.moc"
