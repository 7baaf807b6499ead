// The MQTT client against a real mosquitto: connecting without blocking, the back-off while
// the broker is away, a refused login in the broker's words, coming back after the broker
// was killed, the last will, receiving, TLS with a test CA.
#include "mqtt_broker.h"
#include "mqtt_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>

namespace {

MqttClient::Settings settingsFor(const MqttBroker &broker, const QString &id) {
    MqttClient::Settings s;
    QString error;
    s.broker = *BrokerUrl::parse(broker.url(), &error);
    s.clientId = id;
    return s;
}

bool connected(const MqttClient &client, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return client.state() == MqttClient::State::Connected; },
                           timeoutMs);
}

} // namespace

class TestMqttClient : public QObject {
    Q_OBJECT
private slots:
    void publishesAndReceives();
    void backsOffWhileTheBrokerIsAway();
    void refusedLoginInWords();
    void comesBackAfterTheBrokerWasKilled();
    void lastWillAndGoodbye();
    void tlsWithTheTestCa();
    void retainedIsMarkedOrNotSent();
    void floodComesInFewBatches();
    void refusedClientId();
};

void TestMqttClient::publishesAndReceives() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/#"));
    QVERIFY(watch.ready());
    MqttClient client(settingsFor(broker, QStringLiteral("t1")));
    QSignalSpy received(&client, &MqttClient::messageReceived);
    client.subscribe(QStringLiteral("robot-compass/t1/drive"));
    QVERIFY(!client.publish(QStringLiteral("robot-compass/t1/event"), "early")); // not yet
    client.start();
    QVERIFY(connected(client));
    QCOMPARE(client.stateText(), QStringLiteral("connected"));
    QVERIFY(client.publish(QStringLiteral("robot-compass/t1/reading"), "{\"n\":1}"));
    QVERIFY(QTest::qWaitFor([&] { return !watch.payloads("robot-compass/t1/reading").isEmpty(); },
                            5000));
    QCOMPARE(watch.payloads("robot-compass/t1/reading"), QList<QByteArray>{"{\"n\":1}"});
    QVERIFY(watch.payloads("robot-compass/t1/event").isEmpty());

    // Subscribed on connecting: a message published after the SUBACK arrives.
    QVERIFY(QTest::qWaitFor([&] { return broker.log().contains("SUBACK to t1"); }, 5000));
    QVERIFY(mqttPublish(broker, QStringLiteral("robot-compass/t1/drive"), "{\"stop\":true}"));
    QVERIFY(received.wait(5000));
    QCOMPARE(received.first().at(0).toString(), QStringLiteral("robot-compass/t1/drive"));
    QCOMPARE(received.first().at(1).toByteArray(), QByteArray("{\"stop\":true}"));
}

void TestMqttClient::backsOffWhileTheBrokerIsAway() {
    MqttBroker broker; // not started: nothing listens on its port
    MqttClient client(settingsFor(broker, QStringLiteral("t2")));
    QElapsedTimer started;
    started.start();
    client.start();
    QVERIFY2(started.elapsed() < 50, "start() must not wait for the broker");
    QCOMPARE(client.state(), MqttClient::State::Connecting);
    // Attempts at 0, 0.5, 1.5, 3.5 s: the delay doubles from half a second.
    QVERIFY(QTest::qWaitFor([&] { return client.retryDelayMs() >= 4000; }, 6000));
    QVERIFY2(started.elapsed() >= 1400, qPrintable(QString::number(started.elapsed())));
    QVERIFY2(client.stateText().startsWith(QStringLiteral("connecting… (")),
             qPrintable(client.stateText()));
    const int nextDelay = client.retryDelayMs() / 2; // the wait now in force
    QVERIFY(broker.start());
    QElapsedTimer back;
    back.start();
    QVERIFY(connected(client, nextDelay + 2000));
    QVERIFY2(back.elapsed() <= nextDelay + 1000, qPrintable(QString::number(back.elapsed())));
    // Accepted: the next failure is tried again after half a second.
    QCOMPARE(client.retryDelayMs(), MqttClient::kFirstRetryMs);
}

void TestMqttClient::refusedLoginInWords() {
    MqttBroker broker(MqttBroker::Options{true, false});
    QVERIFY(broker.start());
    MqttClient::Settings settings = settingsFor(broker, QStringLiteral("t3"));
    settings.login = BrokerLogin{QStringLiteral("robot"), QStringLiteral("wrong-pw")};
    MqttClient client(settings);
    client.start();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == MqttClient::State::Refused; }, 5000));
    QVERIFY2(client.stateText().contains(QLatin1String("not authorised")),
             qPrintable(client.stateText()));
    QVERIFY(!client.stateText().contains(QLatin1String("wrong-pw")));
    // Still refused, and still shown as refused, after the next attempts.
    QTest::qWait(1700);
    QCOMPARE(client.state(), MqttClient::State::Refused);
    QVERIFY(client.retryDelayMs() >= 2000);

    settings.login->password = QStringLiteral("robot-pw");
    MqttClient good(settings);
    good.start();
    QVERIFY(connected(good));
}

void TestMqttClient::comesBackAfterTheBrokerWasKilled() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttClient client(settingsFor(broker, QStringLiteral("t4")));
    QSignalSpy connections(&client, &MqttClient::connected);
    client.start();
    QVERIFY(connected(client));
    QCOMPARE(connections.size(), 1);
    broker.kill();
    QVERIFY(QTest::qWaitFor([&] { return client.state() == MqttClient::State::Connecting; }, 5000));
    QVERIFY(!client.publish(QStringLiteral("robot-compass/t4/reading"), "lost"));
    QTest::qWait(1000);
    QVERIFY(broker.start());
    QVERIFY(connected(client, client.retryDelayMs() + 2000));
    QCOMPARE(connections.size(), 2); // the signal to publish the retained topics again
}

void TestMqttClient::lastWillAndGoodbye() {
    MqttBroker broker;
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/+/status"));
    QVERIFY(watch.ready());
    const auto withWill = [&](const QString &id) {
        MqttClient::Settings s = settingsFor(broker, id);
        s.willTopic = QStringLiteral("robot-compass/%1/status").arg(id);
        s.willPayload = "{\"state\":\"offline\"}";
        return s;
    };
    {
        // Gone without a word, as a killed program is: the broker tells its last will.
        MqttClient vanishing(withWill(QStringLiteral("t5")));
        vanishing.start();
        QVERIFY(connected(vanishing));
    }
    QVERIFY(QTest::qWaitFor([&] { return !watch.payloads("robot-compass/t5/status").isEmpty(); },
                            5000));
    QCOMPARE(watch.payloads("robot-compass/t5/status").constFirst(),
             QByteArray("{\"state\":\"offline\"}"));

    MqttClient leaving(withWill(QStringLiteral("t6")));
    leaving.start();
    QVERIFY(connected(leaving));
    leaving.finish(QStringLiteral("robot-compass/t6/status"), "{\"state\":\"bye\"}");
    QCOMPARE(leaving.state(), MqttClient::State::Idle);
    QVERIFY(QTest::qWaitFor([&] { return !watch.payloads("robot-compass/t6/status").isEmpty(); },
                            5000));
    QTest::qWait(300);
    // A clean goodbye: its own message, and no last will after it.
    QCOMPARE(watch.payloads("robot-compass/t6/status"), QList<QByteArray>{"{\"state\":\"bye\"}"});
}

void TestMqttClient::tlsWithTheTestCa() {
    MqttBroker broker(MqttBroker::Options{false, true});
    QVERIFY(broker.start());
    MqttWatch watch(broker, QStringLiteral("robot-compass/#"));
    QVERIFY(watch.ready());
    MqttClient::Settings settings = settingsFor(broker, QStringLiteral("t7"));
    QVERIFY(settings.broker.tls);
    settings.caFile = broker.caFile();
    MqttClient client(settings);
    client.start();
    QVERIFY(connected(client));
    QVERIFY(client.publish(QStringLiteral("robot-compass/t7/reading"), "over TLS"));
    QVERIFY(QTest::qWaitFor([&] { return !watch.payloads("robot-compass/t7/reading").isEmpty(); },
                            5000));

    // The system's authorities do not know the test CA: no connection, and a reason.
    settings.caFile.clear();
    settings.clientId = QStringLiteral("t8");
    MqttClient stranger(settings);
    stranger.start();
    QTest::qWait(1500);
    QVERIFY(stranger.state() != MqttClient::State::Connected);
    QVERIFY2(stranger.stateText().startsWith(QStringLiteral("connecting… (")),
             qPrintable(stranger.stateText()));
}

void TestMqttClient::retainedIsMarkedOrNotSent() {
    MqttBroker broker;
    QVERIFY(broker.start());
    QVERIFY(mqttRetain(broker, QStringLiteral("robot-compass/t7/hold"), "kept"));
    QVERIFY(mqttRetain(broker, QStringLiteral("robot-compass/t7/drive"), "kept"));
    MqttClient client(settingsFor(broker, QStringLiteral("t7")));
    QList<MqttMessage> got;
    QObject::connect(&client, &MqttClient::messagesReceived,
                     [&](const QList<MqttMessage> &batch) { got += batch; });
    client.subscribe(QStringLiteral("robot-compass/t7/hold"));
    client.subscribe(QStringLiteral("robot-compass/t7/drive"), false); // none of what it keeps
    client.start();
    QVERIFY(connected(client));
    QVERIFY(QTest::qWaitFor([&] { return !got.isEmpty(); }, 5000));
    QTest::qWait(200);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().topic, QStringLiteral("robot-compass/t7/hold"));
    QVERIFY(got.first().retained);
    // Published while subscribed, -r or not: live, not marked.
    QVERIFY(mqttRetain(broker, QStringLiteral("robot-compass/t7/drive"), "live"));
    QVERIFY(QTest::qWaitFor([&] { return got.size() == 2; }, 5000));
    QCOMPARE(got.last().payload, QByteArray("live"));
    QVERIFY(!got.last().retained);
}

void TestMqttClient::floodComesInFewBatches() {
    // Before, one message was read per wake-up of the socket: a flood reached its receiver
    // one message at a time, for seconds after its sender had ended.
    MqttBroker broker(MqttBroker::Options{false, false, false, true});
    QVERIFY(broker.start());
    MqttClient client(settingsFor(broker, QStringLiteral("t8")));
    int batches = 0, messages = 0;
    QObject::connect(&client, &MqttClient::messagesReceived, [&](const QList<MqttMessage> &batch) {
        ++batches;
        messages += static_cast<int>(batch.size());
    });
    client.subscribe(QStringLiteral("robot-compass/t8/drive"));
    client.start();
    QVERIFY(connected(client));
    QTest::qWait(200); // subscribed
    // The receiver busy while the flood arrives (as a window waiting for its robot may be):
    // mosquitto_pub is waited for without the event loop.
    QTemporaryFile lines;
    QVERIFY(lines.open());
    for (int i = 0; i < 20000; ++i)
        lines.write("{\"left\":1,\"right\":1}\n");
    lines.close();
    QProcess publisher;
    publisher.setStandardInputFile(lines.fileName());
    publisher.start(QStringLiteral("mosquitto_pub"), broker.clientArguments()
                                                         << "-t"
                                                         << "robot-compass/t8/drive"
                                                         << "-l");
    QVERIFY(publisher.waitForFinished(30000));
    QCOMPARE(publisher.exitCode(), 0);
    QVERIFY(QTest::qWaitFor([&] { return messages == 20000; }, 10000));
    qInfo("20000 messages in %d batches", batches);
    QVERIFY2(batches < 100, qPrintable(QString::number(batches)));
}

void TestMqttClient::refusedClientId() {
    QString why;
    QVERIFY(MqttClient::checkClientId(QStringLiteral("robot-compass-r1"), &why));
    QVERIFY(!MqttClient::checkClientId(QStringLiteral("robot-compass-r\x01"), &why));
    QVERIFY2(why.contains(QLatin1String("control characters")), qPrintable(why));
    QVERIFY(!MqttClient::checkTopic(QStringLiteral("robot-compass/a\x02/status"), &why));
    QVERIFY(!MqttClient::checkTopic(QStringLiteral("robot-compass/+/status"), &why));
    // A client the library would not make reports it and never connects: no crash.
    MqttBroker broker;
    MqttClient::Settings settings = settingsFor(broker, QStringLiteral("bad\x01id"));
    MqttClient client(settings);
    client.start();
    QCOMPARE(client.state(), MqttClient::State::Refused);
    QVERIFY(client.stateText().contains(QLatin1String("client id")));
    QVERIFY(!client.publish(QStringLiteral("robot-compass/x/status"), "x"));
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "test_mqtt_client.moc"
