// The orders every program takes from the broker, without a broker: who sent them, the
// teacher's hold as the one gate every command to the robot passes, and one name, one program.
#include "broker_orders.h"
#include "drive_hold.h"
#include "name_guard.h"

#include <QSignalSpy>
#include <QTest>

class TestBrokerOrders : public QObject {
    Q_OBJECT
private slots:
    void senderNames_data();
    void senderNames();
    void holdGate_data();
    void holdGate();
    void holdScopes();
    void holdClearedWhileAway();
    void holdKeptWhileAway();
    void nameConflict();
    void leftoverStatusIsNoConflict();
};

void TestBrokerOrders::senderNames_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<QString>("held");
    QTest::newRow("by") << QByteArray(R"({"by":"Ms Lind"})") << "stopped by Ms Lind over the broker"
                        << "held by Ms Lind over the broker";
    QTest::newRow("client") << QByteArray(R"({"client":"desk-3"})")
                            << "stopped by desk-3 over the broker"
                            << "held by desk-3 over the broker";
    QTest::newRow("by before client") << QByteArray(R"({"client":"desk-3","by":"teacher"})")
                                      << "stopped by teacher over the broker"
                                      << "held by teacher over the broker";
    QTest::newRow("any payload") << QByteArray("1")
                                 << "stopped over the broker by a sender who gave no name"
                                 << "held over the broker by a sender who gave no name";
    QTest::newRow("name not a text")
        << QByteArray(R"({"by":7})") << "stopped over the broker by a sender who gave no name"
        << "held over the broker by a sender who gave no name";
    QTest::newRow("control characters left out")
        << QByteArray("{\"by\":\"a\\u0007b\\nc\"}") << "stopped by abc over the broker"
        << "held by abc over the broker";
}

void TestBrokerOrders::senderNames() {
    QFETCH(QByteArray, payload);
    QFETCH(QString, stopped);
    QFETCH(QString, held);
    const QString name = broker_orders::senderName(payload);
    QCOMPARE(broker_orders::stoppedText(name), stopped);
    QCOMPARE(broker_orders::heldText(name), held);
}

void TestBrokerOrders::holdGate_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("passes");
    QTest::newRow("pad Go") << "=10,10" << int(CommandKind::Drive) << false;
    QTest::newRow("pad Stop") << "s" << int(CommandKind::Stop) << true;
    QTest::newRow("console =L,R") << "=5,5" << int(CommandKind::Console) << false;
    QTest::newRow("console other") << ".rT=3" << int(CommandKind::Console) << false;
    QTest::newRow("console s") << " s " << int(CommandKind::Console) << true;
    QTest::newRow("closing") << "s" << int(CommandKind::Closing) << true;
    QTest::newRow("scan") << "[iC0?6]" << int(CommandKind::Scan) << true;
    QTest::newRow("link") << "t" << int(CommandKind::Link) << true;
}

void TestBrokerOrders::holdGate() {
    QFETCH(QString, body);
    QFETCH(int, kind);
    QFETCH(bool, passes);
    DriveHold hold;
    QVERIFY(hold.refusal(body, CommandKind(kind)).isEmpty()); // not held: everything goes
    hold.holdMessage(DriveHold::Scope::Robot, R"({"by":"teacher"})");
    QCOMPARE(hold.refusal(body, CommandKind(kind)),
             passes ? QString() : QStringLiteral("held by teacher over the broker"));
    hold.holdMessage(DriveHold::Scope::Robot, QByteArray()); // cleared
    QVERIFY(hold.refusal(body, CommandKind(kind)).isEmpty());
}

void TestBrokerOrders::holdScopes() {
    DriveHold hold;
    QSignalSpy changed(&hold, &DriveHold::changed);
    hold.holdMessage(DriveHold::Scope::All, R"({"by":"office"})");
    QCOMPARE(hold.text(), QStringLiteral("held by office over the broker"));
    hold.holdMessage(DriveHold::Scope::Robot, R"({"by":"teacher"})");
    QCOMPARE(hold.by(), QStringLiteral("teacher")); // the robot's own first
    hold.holdMessage(DriveHold::Scope::Robot, QByteArray());
    QVERIFY(hold.held()); // all/hold still holds
    QCOMPARE(hold.by(), QStringLiteral("office"));
    hold.holdMessage(DriveHold::Scope::All, QByteArray());
    QVERIFY(!hold.held());
    QVERIFY(hold.text().isEmpty());
    QCOMPARE(changed.size(), 4);
    hold.holdMessage(DriveHold::Scope::All, QByteArray()); // already clear: nothing new
    QCOMPARE(changed.size(), 4);
}

void TestBrokerOrders::holdClearedWhileAway() {
    // Held, the broker lost; meanwhile the hold was cleared. The new connection brings no
    // retained hold, and once everything retained has come the hold ends.
    DriveHold hold;
    hold.holdMessage(DriveHold::Scope::Robot, "x");
    hold.connectionStarted();
    QVERIFY(hold.held()); // still held until the broker has said otherwise
    hold.retainedDone();
    QVERIFY(!hold.held());
}

void TestBrokerOrders::holdKeptWhileAway() {
    DriveHold hold;
    hold.holdMessage(DriveHold::Scope::All, R"({"by":"teacher"})");
    // The broker away for as long as it is: the hold stays, as nothing ends it but the broker.
    QVERIFY(hold.held());
    hold.connectionStarted();
    hold.holdMessage(DriveHold::Scope::All, R"({"by":"teacher"})"); // brought again
    hold.retainedDone();
    QCOMPARE(hold.text(), QStringLiteral("held by teacher over the broker"));
}

void TestBrokerOrders::nameConflict() {
    NameGuard a(QStringLiteral("aaa")), b(QStringLiteral("bbb"));
    QSignalSpy aConflict(&a, &NameGuard::conflictChanged), aRepublish(&a, &NameGuard::republish);
    QSignalSpy own(&a, &NameGuard::ownStatusSeen);
    a.connectionStarted();
    a.statusMessage(R"({"state":"online","instance":"aaa"})", false);
    QCOMPARE(own.size(), 1);
    QVERIFY(!a.conflict());
    // b comes online under the same name: a hears its status live.
    a.statusMessage(R"({"state":"online","instance":"bbb","scans_per_s":9})", false);
    QVERIFY(a.conflict());
    QCOMPARE(aConflict.size(), 1);
    QCOMPARE(aRepublish.size(), 1); // so that b learns of a
    a.statusMessage(R"({"state":"online","instance":"bbb","scans_per_s":10})", false);
    QCOMPARE(aRepublish.size(), 1); // once, not at every status of b's
    // b goes (its goodbye or its last will, naming it).
    a.statusMessage(R"({"state":"offline","instance":"bbb"})", true);
    QVERIFY(!a.conflict());
    QCOMPARE(aConflict.size(), 2);
    QCOMPARE(aConflict.last().at(0).toBool(), false);
    QCOMPARE(aRepublish.size(), 2); // its goodbye took the place of a's status
    QVERIFY(!b.conflict());
}

void TestBrokerOrders::leftoverStatusIsNoConflict() {
    // A retained status of an instance that is gone (no last will reached the broker) is only
    // answered; with nobody to answer back, no conflict is made.
    NameGuard a(QStringLiteral("aaa"));
    QSignalSpy republish(&a, &NameGuard::republish);
    a.connectionStarted();
    a.statusMessage(R"({"state":"online","instance":"old"})", true);
    QVERIFY(!a.conflict());
    QCOMPARE(republish.size(), 1);
    // A program of an older make, without an instance: nothing to tell apart.
    a.statusMessage(R"({"state":"online"})", false);
    QVERIFY(!a.conflict());
    // The leftover's program is alive after all and answers live: a conflict.
    a.statusMessage(R"({"state":"online","instance":"old"})", false);
    QVERIFY(a.conflict());
}

QTEST_GUILESS_MAIN(TestBrokerOrders)
#include "test_broker_orders.moc"
