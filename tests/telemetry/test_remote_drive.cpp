// Remote driving without a broker: the drive messages, the deadman and the lock-out by local
// control.
#include "remote_drive.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

// Only driveMessages() calls the parser on its own. The other tests build a DriveRig with a short
// deadman and let real timers run, so the waits and time limits in them are part of what is
// checked.
class TestRemoteDrive : public QObject {
    Q_OBJECT
private slots:
    void driveMessages_data();
    void driveMessages();
    void deadmanStopsOnce();
    void deadmanCountsFromTheCommand();
    void localControlLocksTheRemoteOut();
    void closedLinkRefuses();
};

namespace {
// The robot's side of remote driving: what reached the sink, and when.
struct DriveRig {
    // The sink captures this and is kept by drive, so the members it uses are declared before
    // drive and outlive it. events comes last because it needs a constructed drive to watch.
    // Reordering the members would break both.
    explicit DriveRig(int deadmanMs)
        : drive(
              [this](const RemoteDrive::Command &c) {
                  // Returning false tells RemoteDrive that the command did not go out; such a
                  // command is left out of sent.
                  if (!linkOpen)
                      return false;
                  // Recorded before the wait below, so sentAt holds when a command reached the
                  // sink and not when its exchange ended. qWait() runs the event loop, so the
                  // deadman can fire while this call is still open.
                  sent << c.body();
                  sentAt << clock.elapsed();
                  // As the drive pad's path may: wait for the robot's reply.
                  if (exchangeMs > 0)
                      QTest::qWait(exchangeMs);
                  return true;
              },
              [] {
                  // The same pair that driveMessages() hands to the parser: 10 for straight
                  // driving, 4 for turning.
                  return RemoteDrive::Speeds{10, 4};
              },
              deadmanMs),
          events(&drive, &RemoteDrive::happened) {
        clock.start();
    }
    // The first argument of happened is the event's word. Its second, the text, is read from
    // events directly where a test needs it.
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
    // 25 passes in both directions and 26 is refused further down, which pins the limit from both
    // sides.
    QTest::newRow("wheels at the limit") << QByteArray(R"({"left": -25, "right": 25})") << "=-25,25"
                                         << "";
    QTest::newRow("stop, named") << QByteArray(R"({"stop": true, "client": "desk-3"})") << "s"
                                 << "desk-3";
    QTest::newRow("forward: Go") << QByteArray(R"({"linear": 1, "angular": 0})") << "=10,10"
                                 << "";
    // The expected bodies follow left = 10 * linear - 4 * angular and right = 10 * linear + 4 *
    // angular, so a pure turn of 1 gives -4,4.
    QTest::newRow("anticlockwise: Left") << QByteArray(R"({"linear": 0, "angular": 1})") << "=-4,4"
                                         << "";
    // Left is -5 + 2 = -3 and right is -5 - 2 = -7.
    QTest::newRow("half back, right")
        << QByteArray(R"({"linear": -0.5, "angular": -0.5})") << "=-3,-7"
        << "";
    // From here on each row is refused as a whole: a value out of range or of the wrong type is
    // not clamped, rounded or converted.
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
    // This is the form body() gives for the sink; it is not accepted as an incoming message.
    QTest::newRow("not JSON") << QByteArray("=5,5") << ""
                              << "";
    QTest::newRow("array") << QByteArray("[5,5]") << ""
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
    rig.drive.handleMessage(R"({"left": 5, "right": 5, "client": "desk-3"})");
    QCOMPARE(rig.drive.driverText(), QStringLiteral("remote: desk-3"));
    // Shorter than the 150 ms deadman, so the first command is still running. Had the second one
    // not restarted the time, the stop would come about 50 ms after it and miss the lower bound
    // below.
    QTest::qWait(100);
    rig.drive.handleMessage(R"({"left": 6, "right": 6, "client": "desk-3"})"); // restarts it
    const qint64 last = rig.clock.elapsed();
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 3; }, 2000));
    QCOMPARE(rig.sent, (QStringList{"=5,5", "=6,6", "s"}));
    const qint64 after = rig.sentAt.last() - last;
    QVERIFY2(after >= 150 && after < 150 + 100, qPrintable(QString::number(after)));
    // More than two further deadman periods, enough for a repeated stop to show up.
    QTest::qWait(400);
    QCOMPARE(rig.sent.size(), 3); // once, then nothing more
    QCOMPARE(rig.drive.driverText(), QStringLiteral("local"));
    // Two drive commands from the same client give one remote-driving event: it marks the start of
    // driving, not each message.
    QCOMPARE(rig.eventWords(), (QStringList{"remote-driving", "deadman"}));

    // A remote stop ends the drive: no deadman "s" after it.
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    rig.drive.handleMessage(R"({"stop": true})");
    QTest::qWait(300);
    // mid(3) skips the three commands of the first part. The 300 ms wait is twice the deadman, so
    // a late stop would appear here as a third entry.
    QCOMPARE(rig.sent.mid(3), (QStringList{"=5,5", "s"}));
}

void TestRemoteDrive::deadmanCountsFromTheCommand() {
    // A sink that waits for the robot's reply (120 ms here) must not lengthen the drive: its
    // time runs from the command's arrival, not from the end of its exchange.
    DriveRig rig(150);
    rig.exchangeMs = 120;
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    QVERIFY(QTest::qWaitFor([&] { return rig.sent.size() == 2; }, 2000));
    const qint64 after = rig.sentAt.last() - rig.sentAt.first();
    // The stop is due at 150 ms. Counted from the end of the 120 ms exchange it would come at 270
    // ms, well past the bound of 210.
    QVERIFY2(after >= 150 && after < 150 + 60, qPrintable(QString::number(after)));
}

void TestRemoteDrive::localControlLocksTheRemoteOut() {
    DriveRig rig(150);
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    // Taking local control ends the remote drive without sending a stop, which would cut off the
    // operator's own command.
    rig.drive.localControlTaken();
    QVERIFY(!rig.drive.allowed());
    QVERIFY(!rig.drive.remoteDriving());
    rig.drive.handleMessage(R"({"left": 9, "right": 9})");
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
    rig.drive.handleMessage(R"({"left": 9, "right": 9})");
    QCOMPARE(rig.sent.last(), QStringLiteral("=9,9"));
    // Switched off while it drives: stopped at once.
    rig.drive.setAllowed(false);
    QCOMPARE(rig.sent.last(), QStringLiteral("s"));
    // The four are =5,5, s, =9,9 and s; the refused =9,9 sent during the lock-out never reached
    // the sink.
    QCOMPARE(rig.sent.size(), 4);
}

void TestRemoteDrive::closedLinkRefuses() {
    DriveRig rig(100);
    rig.linkOpen = false;
    rig.drive.handleMessage(R"({"left": 5, "right": 5})");
    // A drive the sink turned down must not count as driving, or the remote side would be shown as
    // the driver of a robot that never got the command.
    QVERIFY(!rig.drive.remoteDriving());
    QCOMPARE(rig.eventWords(), QStringList{"refused"});
    QVERIFY(rig.events.last().at(1).toString().contains(QLatin1String("not open")));
    // A message that cannot be parsed is reported through the same refused event as a closed link.
    rig.drive.handleMessage("{bad");
    QCOMPARE(rig.eventWords(), (QStringList{"refused", "refused"}));
}

QTEST_GUILESS_MAIN(TestRemoteDrive)
#include "test_remote_drive.moc"
