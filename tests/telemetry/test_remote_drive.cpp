// Remote driving without a broker: the drive messages, their freshness, a flood coalesced and
// a stop overtaking it, the deadman and the lock-out by local control.
#include "remote_drive.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

class TestRemoteDrive : public QObject {
    Q_OBJECT
private slots:
    void driveMessages_data();
    void driveMessages();
    void deadmanStopsOnce();
    void deadmanCountsFromTheCommand();
    void localControlLocksTheRemoteOut();
    void closedLinkRefuses();
    void freshness_data();
    void freshness();
    void deadmanCountsFromTheSending();
    void backlogOfOldCommandsDrivesNothing();
    void floodIsCoalesced();
    void stopOvertakesTheFlood();
    void stopFromElsewhere();
    void blockedRefusesDriveNotStop();
};

namespace {
// The robot's side of remote driving: what reached the sink, and when. The wall clock runs
// with real time, from skewMs ahead of it.
struct DriveRig {
    explicit DriveRig(int deadmanMs)
        : drive(
              [this](const RemoteDrive::Command &c, QString *why) {
                  if (!linkOpen) {
                      *why = QStringLiteral("the link is not open");
                      return false;
                  }
                  sent << c.body();
                  sentAt << clock.elapsed();
                  // As the drive pad's path may: wait for the robot's reply.
                  if (exchangeMs > 0)
                      QTest::qWait(exchangeMs);
                  return true;
              },
              [] {
                  return RemoteDrive::Speeds{10, 4};
              },
              deadmanMs),
          events(&drive, &RemoteDrive::happened) {
        clock.start();
        drive.setClock([this] { return now(); });
    }
    qint64 now() const { return kEpoch + clock.elapsed(); }
    // The message as a sender sends it: with its time of sending, ageMs ago.
    QByteArray stamped(QByteArray json, qint64 ageMs = 0) const {
        json.chop(1); // the closing brace
        return json + ", \"time\": " + QByteArray::number(now() - ageMs) + "}";
    }
    void send(const QByteArray &json, qint64 ageMs = 0) {
        drive.handleMessage(stamped(json, ageMs));
    }
    static constexpr qint64 kEpoch = 1798794000000; // 2027-01-01
    QStringList eventWords() const {
        QStringList words;
        for (const QList<QVariant> &e : events)
            words << e.at(0).toString();
        return words;
    }
    bool linkOpen = true;
    int exchangeMs = 0;
    QStringList sent;
    QList<qint64> sentAt;
    QElapsedTimer clock;
    RemoteDrive drive;
    QSignalSpy events;
};

} // namespace

void TestRemoteDrive::driveMessages_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("body"); // empty: refused
    QTest::addColumn<QString>("client");
    QTest::newRow("wheels") << QByteArray(R"({"left": 5, "right": -7})") << "=5,-7"
                            << "";
    QTest::newRow("wheels at the limit") << QByteArray(R"({"left": -25, "right": 25})") << "=-25,25"
                                         << "";
    QTest::newRow("stop, named") << QByteArray(R"({"stop": true, "client": "desk-3"})") << "s"
                                 << "desk-3";
    QTest::newRow("forward: Go") << QByteArray(R"({"linear": 1, "angular": 0})") << "=10,10"
                                 << "";
    QTest::newRow("anticlockwise: Left") << QByteArray(R"({"linear": 0, "angular": 1})") << "=-4,4"
                                         << "";
    QTest::newRow("half back, right")
        << QByteArray(R"({"linear": -0.5, "angular": -0.5})") << "=-3,-7"
        << "";
    QTest::newRow("wheel over the limit") << QByteArray(R"({"left": 26, "right": 0})") << ""
                                          << "";
    QTest::newRow("fractional wheel") << QByteArray(R"({"left": 2.5, "right": 0})") << ""
                                      << "";
    QTest::newRow("wheel as text") << QByteArray(R"({"left": "5", "right": 5})") << ""
                                   << "";
    QTest::newRow("one wheel") << QByteArray(R"({"left": 5})") << ""
                               << "";
    QTest::newRow("twist over 1") << QByteArray(R"({"linear": 1.5, "angular": 0})") << ""
                                  << "";
    QTest::newRow("stop false") << QByteArray(R"({"stop": false})") << ""
                                << "";
    QTest::newRow("two forms") << QByteArray(R"({"stop": true, "left": 1, "right": 1})") << ""
                               << "";
    QTest::newRow("unknown key") << QByteArray(R"({"left": 1, "right": 1, "boost": 1})") << ""
                                 << "";
    QTest::newRow("client not text") << QByteArray(R"({"stop": true, "client": 7})") << ""
                                     << "";
    QTest::newRow("not JSON") << QByteArray("=5,5") << ""
                              << "";
    QTest::newRow("array") << QByteArray("[5,5]") << ""
                           << "";
    QTest::newRow("with its time")
        << QByteArray(R"({"left": 1, "right": 2, "time": 1798794000000})") << "=1,2"
        << "";
    QTest::newRow("time in ISO 8601")
        << QByteArray(R"({"left": 1, "right": 2, "time": "2027-01-02T20:10:00.250Z"})") << "=1,2"
        << "";
    QTest::newRow("time without its zone")
        << QByteArray(R"({"left": 1, "right": 2, "time": "2027-01-02T20:10:00.250"})") << ""
        << "";
    QTest::newRow("time not a time") << QByteArray(R"({"left": 1, "right": 2, "time": true})") << ""
                                     << "";
    // Last-wins would drive =-25,0; a reader that keeps the first shows =25,0.
    QTest::newRow("a key twice") << QByteArray(R"({"left": 25, "left": -25, "right": 0})") << ""
                                 << "";
    QTest::newRow("a key twice, once escaped")
        << QByteArray(R"({"left": 25, "\u006ceft": -25, "right": 0})") << ""
        << "";
    QTest::newRow("client twice") << QByteArray(R"({"stop": true, "client": "a", "client": "b"})")
                                  << ""
                                  << "";
}

void TestRemoteDrive::driveMessages() {
    QFETCH(QByteArray, message);
    QFETCH(QString, body);
    QFETCH(QString, client);
    QString why;
    const std::optional<RemoteDrive::Command> command =
        RemoteDrive::parse(message, RemoteDrive::Speeds{10, 4}, &why);
    if (body.isEmpty()) {
        QVERIFY(!command);
        QVERIFY(!why.isEmpty());
        return;
    }
    // QVERIFY2 leaves the test function when it fails, so the lines below do not dereference an
    // empty optional.
    QVERIFY2(command, qPrintable(why));
    QCOMPARE(command->body(), body);
    QCOMPARE(command->client, client);
}

void TestRemoteDrive::deadmanStopsOnce() {
    DriveRig rig(150);
    rig.send(R"({"left": 5, "right": 5, "client": "desk-3"})");
    QCOMPARE(rig.drive.driverText(), QStringLiteral("remote: desk-3"));
    QTest::qWait(100);
    rig.send(R"({"left": 6, "right": 6, "client": "desk-3"})"); // restarts it
    const qint64 last = rig.clock.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 3; }, 2000));
    QCOMPARE(rig.sent, (QStringList{"=5,5", "=6,6", "s"}));
    const qint64 after = rig.sentAt.last() - last;
    QVERIFY2(after >= 150 && after < 150 + 100, qPrintable(QString::number(after)));
    QTest::qWait(400);
    QCOMPARE(rig.sent.size(), 3); // once, then nothing more
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local"));
    QCOMPARE(rig.eventWords(), (QStringList{"remote-driving", "deadman"}));

    // A remote stop ends the drive: no deadman "s" after it.
    rig.send(R"({"left": 5, "right": 5})");
    rig.drive.handleMessage(R"({"stop": true})");
    QTest::qWait(300);
    QCOMPARE(rig.sent.mid(3), (QStringList{"=5,5", "s"}));
}

void TestRemoteDrive::deadmanCountsFromTheCommand() {
    // A sink that waits for the robot's reply (120 ms here) must not lengthen the drive: its
    // time runs from the command's arrival, not from the end of its exchange.
    DriveRig rig(150);
    rig.exchangeMs = 120;
    rig.send(R"({"left": 5, "right": 5})");
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 2; }, 2000));
    const qint64 after = rig.sentAt.last() - rig.sentAt.first();
    QVERIFY2(after >= 150 && after < 150 + 60, qPrintable(QString::number(after)));
}

void TestRemoteDrive::localControlLocksTheRemoteOut() {
    DriveRig rig(150);
    rig.send(R"({"left": 5, "right": 5})");
    rig.drive.localControlTaken();
    QVERIFY(!rig.drive.allowed());
    QVERIFY(!rig.drive.remoteDriving());
    rig.send(R"({"left": 9, "right": 9})");
    QTest::qWait(300);
    // The operator's command stands: no deadman "s" over it, and the remote one was refused.
    QCOMPARE(rig.sent, QStringList{"=5,5"});
    QCOMPARE(rig.eventWords(), (QStringList{"remote-driving", "local-control", "refused"}));
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("\"Remote\"")));
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local (remote locked out)"));
    // A stop is still taken.
    rig.drive.handleMessage(R"({"stop": true})");
    QCOMPARE(rig.sent.last(), QStringLiteral("s"));
    // The switch pressed again: the remote side drives again.
    rig.drive.setAllowed(true);
    rig.send(R"({"left": 9, "right": 9})");
    QCOMPARE(rig.sent.last(), QStringLiteral("=9,9"));
    // Switched off while it drives: stopped at once.
    rig.drive.setAllowed(false);
    QCOMPARE(rig.sent.last(), QStringLiteral("s"));
    QCOMPARE(rig.sent.size(), 4);
}

void TestRemoteDrive::closedLinkRefuses() {
    DriveRig rig(100);
    rig.linkOpen = false;
    rig.send(R"({"left": 5, "right": 5})");
    QVERIFY(!rig.drive.remoteDriving());
    QCOMPARE(rig.eventWords(), QStringList{"refused"});
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("not open")));
    rig.drive.handleMessage("{bad");
    QCOMPARE(rig.eventWords(), (QStringList{"refused", "refused"}));
}

void TestRemoteDrive::freshness_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("retained");
    QTest::addColumn<bool>("drives");
    QTest::addColumn<QString>("why"); // a part of the refusal's text
    const QByteArray now =
        "{\"left\": 3, \"right\": 3, \"time\": " + QByteArray::number(DriveRig::kEpoch) + "}";
    const auto aged = [](qint64 ms) {
        return "{\"left\": 3, \"right\": 3, \"time\": " +
               QByteArray::number(DriveRig::kEpoch - ms) + "}";
    };
    QTest::newRow("fresh") << now << false << true << "";
    QTest::newRow("within the deadman") << aged(400) << false << true << "";
    QTest::newRow("older than the deadman") << aged(600) << false << false << "ms ago";
    QTest::newRow("4 s old") << aged(4000) << false << false << "ms ago";
    QTest::newRow("from a clock ahead") << aged(-600) << false << false << "ahead";
    QTest::newRow("no time") << QByteArray(R"({"left": 3, "right": 3})") << false << false
                             << "no \"time\"";
    // Left on the topic by someone long gone: never, however fresh its time says it is.
    QTest::newRow("retained") << now << true << false << "retained";
    QTest::newRow("retained stop")
        << QByteArray(R"({"stop": true})") << true << false << "retained";
}

void TestRemoteDrive::freshness() {
    QFETCH(QByteArray, message);
    QFETCH(bool, retained);
    QFETCH(bool, drives);
    QFETCH(QString, why);
    DriveRig rig(500);
    rig.drive.setClock([] { return DriveRig::kEpoch; });
    rig.drive.handleMessage(message, retained);
    QCOMPARE(rig.sent, drives ? QStringList{"=3,3"} : QStringList{});
    if (!drives) {
        QCOMPARE(rig.eventWords(), QStringList{"refused"});
        const QString text = rig.events.last().at(1).toString();
        QVERIFY2(text.contains(why), qPrintable(text));
    }
}

void TestRemoteDrive::deadmanCountsFromTheSending() {
    // Sent 100 ms ago with a deadman of 150 ms: it drives for what is left, 50 ms.
    DriveRig rig(150);
    rig.send(R"({"left": 5, "right": 5})", 100);
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 2; }, 2000));
    const qint64 after = rig.sentAt.last() - rig.sentAt.first();
    QVERIFY2(after >= 45 && after < 50 + 60, qPrintable(QString::number(after)));
}

void TestRemoteDrive::backlogOfOldCommandsDrivesNothing() {
    // A broker paused while a client sent at 10 Hz, delivering 4 s later: 30 commands 4 to
    // 7 s old in one read. Before, the newest of them drove the robot.
    DriveRig rig(500);
    QList<RemoteDrive::Message> backlog;
    for (int i = 0; i < 30; ++i)
        backlog.append({rig.stamped(R"({"left": 10, "right": 10})", 7000 - i * 100), false});
    rig.drive.handleMessages(backlog);
    QVERIFY(rig.sent.isEmpty());
    QVERIFY(!rig.drive.remoteDriving());
    // Told once, with the count.
    QCOMPARE(rig.eventWords(), QStringList{"refused"});
    QVERIFY(rig.events.last().at(1).toString().startsWith(QLatin1String("30 drive messages")));
}

void TestRemoteDrive::floodIsCoalesced() {
    // 10,000 commands in one read, from 7 names: only the newest is sent.
    DriveRig rig(500);
    QList<RemoteDrive::Message> flood;
    for (int i = 0; i < 10000; ++i)
        flood.append(
            {rig.stamped("{\"left\": " + QByteArray::number(i % 25) +
                         ", \"right\": 1, \"client\": \"c" + QByteArray::number(i % 7) + "\"}"),
             false});
    rig.drive.handleMessages(flood);
    QCOMPARE(rig.sent, QStringList{"=24,1"});
    QCOMPARE(rig.drive.driverText(), QStringLiteral("remote: c3")); // 9999 % 7
}

void TestRemoteDrive::stopOvertakesTheFlood() {
    DriveRig rig(500);
    // A drive, a flood, another client's stop in the middle of it: the stop, nothing after.
    QList<RemoteDrive::Message> batch;
    const qint64 beforeStop = rig.now();
    for (int i = 0; i < 5000; ++i)
        batch.append({rig.stamped(R"({"left": 9, "right": 9, "client": "flood"})", 20), false});
    batch.append({R"({"stop": true, "client": "teacher"})", false});
    for (int i = 0; i < 5000; ++i)
        batch.append({rig.stamped(R"({"left": 8, "right": 8, "client": "flood"})", 10), false});
    rig.drive.handleMessages(batch);
    QCOMPARE(rig.sent, QStringList{"s"});
    // The rest of the flood, sent before the stop arrived but read after it: nothing.
    QTest::qWait(20);
    QList<RemoteDrive::Message> rest;
    for (int i = 0; i < 1000; ++i)
        rest.append({rig.stamped(R"({"left": 7, "right": 7, "client": "flood"})",
                                 rig.now() - beforeStop + 1),
                     false});
    rig.drive.handleMessages(rest);
    QCOMPARE(rig.sent, QStringList{"s"});
    QVERIFY(!rig.drive.remoteDriving());
    // A command sent after the stop drives.
    QTest::qWait(2);
    rig.send(R"({"left": 6, "right": 6})");
    QCOMPARE(rig.sent, (QStringList{"s", "=6,6"}));
}

void TestRemoteDrive::stopFromElsewhere() {
    DriveRig rig(200);
    rig.send(R"({"left": 5, "right": 5, "client": "desk-3"})");
    QVERIFY(rig.drive.remoteDriving());
    QSignalSpy changed(&rig.drive, &RemoteDrive::changed);
    rig.drive.stopped();
    QVERIFY(!rig.drive.remoteDriving());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local"));
    // Sent before the stop: not taken. Its deadman "s" does not follow either.
    rig.send(R"({"left": 4, "right": 4})", 5);
    QTest::qWait(300);
    QCOMPARE(rig.sent, QStringList{"=5,5"});
}

void TestRemoteDrive::blockedRefusesDriveNotStop() {
    DriveRig rig(200);
    rig.drive.setBlocked(QStringLiteral("another program is online under the name r1"));
    rig.send(R"({"left": 5, "right": 5})");
    QVERIFY(rig.sent.isEmpty());
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("another program")));
    rig.drive.handleMessage(R"({"stop": true})");
    QCOMPARE(rig.sent, QStringList{"s"});
    rig.drive.setBlocked(QString());
    QTest::qWait(2);
    rig.send(R"({"left": 5, "right": 5})");
    QCOMPARE(rig.sent, (QStringList{"s", "=5,5"}));
}

QTEST_GUILESS_MAIN(TestRemoteDrive)
#include "test_remote_drive.moc"
