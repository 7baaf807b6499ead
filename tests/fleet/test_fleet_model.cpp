// The fleet view's model alone: robots made from their messages (and only from the
// program's own), sorted by name, the status's fields, the last will greying a robot, the
// holds (one robot's, all of them, a hold that comes before its robot, the empty retained
// message ending it), silence, and "last heard" in words; the rights from the broker's answers.
#include "fleet_model.h"
#include "fleet_rights.h"
#include "fleet_topics.h"

#include <QSignalSpy>
#include <QTest>

namespace {

const QByteArray kOnline =
    R"({"state":"online","link":"Connected to /dev/ttyUSB0","port":"/dev/ttyUSB0",)"
    R"("scans_per_s":9.9,"reading_share":0.75,"driver":"remote: desk-3",)"
    R"("automatic":"turning to 90.0°: 63.4° to go","verdict":"coverage-too-low"})";

struct Rig {
    qint64 nowMs = 1000;
    FleetModel model{[this] { return nowMs; }};
    void message(const char *robot, const char *leaf, const QByteArray &payload) {
        model.handleMessage(fleet_topics::topic(QLatin1String(robot), leaf), payload);
    }
    const RobotState &robot(const char *name) const {
        return model.robots().at(model.indexOf(QLatin1String(name)));
    }
};

} // namespace

class TestFleetModel : public QObject {
    Q_OBJECT
private slots:
    void robotsFromTheirMessagesSortedByName();
    void notTheProgramsMessages_data();
    void notTheProgramsMessages();
    void statusFields();
    void lastWillGreysAndKeepsTheRest();
    void holds();
    void silenceAndLastHeard();
    void rightsFromTheBrokersAnswers();
};

void TestFleetModel::robotsFromTheirMessagesSortedByName() {
    Rig rig;
    QSignalSpy added(&rig.model, &FleetModel::robotAdded);
    rig.message("m", "status", kOnline);
    rig.message("b", "reading", R"({"bearing":271.5,"heading":12})");
    rig.message("z", "status", kOnline);
    rig.message("b", "status", kOnline);
    QStringList names;
    for (const RobotState &r : rig.model.robots())
        names << r.name;
    QCOMPARE(names, (QStringList{"b", "m", "z"}));
    // Each inserted once, where it goes.
    QCOMPARE(added.size(), 3);
    QCOMPARE(added.at(1).at(0).toInt(), 0); // "b" before "m"
    QCOMPARE(*rig.robot("b").bearing, 271.5);
    QVERIFY(rig.robot("b").online);
    QCOMPARE(rig.model.indexOf(QStringLiteral("q")), -1);
}

void TestFleetModel::notTheProgramsMessages_data() {
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("not JSON") << "robot-compass/x/status" << QByteArray("online");
    QTest::newRow("a JSON array") << "robot-compass/x/reading" << QByteArray("[1,2]");
    QTest::newRow("all is no robot") << "robot-compass/all/status" << kOnline;
    QTest::newRow("another leaf") << "robot-compass/x/event" << QByteArray(R"({"event":"x"})");
    QTest::newRow("deeper") << "robot-compass/x/y/status" << kOnline;
    QTest::newRow("another tree") << "lab/x/status" << kOnline;
    QTest::newRow("a hold alone") << "robot-compass/x/hold" << QByteArray(R"({"by":"t"})");
}

void TestFleetModel::notTheProgramsMessages() {
    QFETCH(QString, topic);
    QFETCH(QByteArray, payload);
    Rig rig;
    rig.model.handleMessage(topic, payload);
    QVERIFY(rig.model.robots().isEmpty());
}

void TestFleetModel::statusFields() {
    Rig rig;
    rig.message("r", "status", kOnline);
    const RobotState &r = rig.robot("r");
    QCOMPARE(r.link, QStringLiteral("Connected to /dev/ttyUSB0"));
    QCOMPARE(*r.scansPerS, 9.9);
    QCOMPARE(*r.readingShare, 0.75);
    QCOMPARE(r.driver, QStringLiteral("remote: desk-3"));
    QCOMPARE(r.automatic, QStringLiteral("turning to 90.0°: 63.4° to go"));
    QCOMPARE(r.verdict, QStringLiteral("coverage-too-low"));
    // An older program's status: the fields it lacks are unknown, not kept from before.
    rig.message("r", "status", R"({"state":"online","link":"Idle","port":"/dev/ttyS0"})");
    QVERIFY(!rig.robot("r").scansPerS && !rig.robot("r").readingShare);
    QVERIFY(rig.robot("r").driver.isEmpty() && rig.robot("r").automatic.isEmpty());
}

void TestFleetModel::lastWillGreysAndKeepsTheRest() {
    Rig rig;
    rig.message("r", "status", kOnline);
    rig.nowMs += 3000;
    rig.message("r", "status", R"({"state":"offline"})");
    QVERIFY(!rig.robot("r").online);
    QCOMPARE(rig.robot("r").link, QStringLiteral("Connected to /dev/ttyUSB0"));
    QCOMPARE(rig.robot("r").lastHeardMs, rig.nowMs);
    // A will retained from long ago: the robot is there, greyed, never heard by this view.
    rig.message("old", "status", R"({"state":"offline"})");
    QVERIFY(!rig.robot("old").online);
    QCOMPARE(rig.robot("old").lastHeardMs, -1);
    QCOMPARE(rig.model.heardText(rig.robot("old")),
             QStringLiteral("not heard since this view started"));
    QVERIFY(!rig.model.silent(rig.robot("old")));
}

void TestFleetModel::holds() {
    Rig rig;
    QSignalSpy all(&rig.model, &FleetModel::allHoldChanged);
    // A retained hold may come before the robot's own status.
    rig.message("r", "hold", R"({"by":"teacher"})");
    rig.message("s", "hold", "any payload holds");
    rig.message("r", "status", kOnline);
    rig.message("s", "status", kOnline);
    QVERIFY(rig.robot("r").held);
    QCOMPARE(rig.robot("r").heldBy, QStringLiteral("teacher"));
    QVERIFY(rig.robot("s").held);
    QVERIFY(rig.robot("s").heldBy.isEmpty());
    // The empty retained message clears it.
    rig.message("r", "hold", QByteArray());
    QVERIFY(!rig.robot("r").held);
    QVERIFY(rig.robot("r").heldBy.isEmpty());
    // A hold cleared before its robot appears leaves nothing behind.
    rig.message("t", "hold", R"({"by":"x"})");
    rig.message("t", "hold", QByteArray());
    rig.message("t", "status", kOnline);
    QVERIFY(!rig.robot("t").held);

    rig.message("all", "hold", R"({"by":"head"})");
    QVERIFY(rig.model.allHeld());
    QCOMPARE(rig.model.allHeldBy(), QStringLiteral("head"));
    QVERIFY(!rig.robot("r").held); // its own hold is another thing
    rig.message("all", "hold", QByteArray());
    QVERIFY(!rig.model.allHeld());
    QCOMPARE(all.size(), 2);
}

void TestFleetModel::silenceAndLastHeard() {
    Rig rig;
    rig.message("r", "reading", R"({"bearing":10})");
    const auto heard = [&] { return rig.model.heardText(rig.robot("r")); };
    QCOMPARE(heard(), QStringLiteral("just now"));
    QVERIFY(!rig.model.silent(rig.robot("r")));
    rig.nowMs += FleetModel::kSilentMs - 1;
    QVERIFY(!rig.model.silent(rig.robot("r")));
    rig.nowMs += 1;
    QVERIFY(rig.model.silent(rig.robot("r")));
    QCOMPARE(heard(), QStringLiteral("5 s ago"));
    rig.nowMs += 200 * 1000;
    QCOMPARE(heard(), QStringLiteral("3 min ago"));
    rig.nowMs += 3 * 3600 * 1000;
    QCOMPARE(heard(), QStringLiteral("3 h ago"));
    // Any message of the robot's is news of it.
    rig.message("r", "status", kOnline);
    QVERIFY(!rig.model.silent(rig.robot("r")));
    // Offline is not silent: the will said so.
    rig.message("r", "status", R"({"state":"offline"})");
    rig.nowMs += 60000;
    QVERIFY(!rig.model.silent(rig.robot("r")));
}

void TestFleetModel::rightsFromTheBrokersAnswers() {
    using fleet_topics::Command;
    FleetRights rights;
    QSignalSpy changed(&rights, &FleetRights::changed);
    QVERIFY(rights.mayTry(Command::Stop));
    QCOMPARE(rights.right(Command::Stop), FleetRights::Right::Unknown);
    // 0x10, "no matching subscribers", is a success: nobody listens on the probe's topic.
    rights.answered(Command::Stop, 0x10, QStringLiteral("No matching subscribers"));
    QCOMPARE(rights.right(Command::Stop), FleetRights::Right::Allowed);
    QVERIFY(rights.why(Command::Stop).isEmpty());
    rights.answered(Command::Hold, 0x87, QStringLiteral("Not authorized"));
    QVERIFY(!rights.mayTry(Command::Hold));
    QVERIFY2(rights.why(Command::Hold).contains(QLatin1String("Not authorized")),
             qPrintable(rights.why(Command::Hold)));
    QVERIFY(rights.mayTry(Command::Identify));
    const qsizetype before = changed.size();
    rights.answered(Command::Hold, 0x87, QStringLiteral("Not authorized")); // the same again
    QCOMPARE(changed.size(), before);
    rights.reset();
    QVERIFY(rights.mayTry(Command::Hold));
}

QTEST_GUILESS_MAIN(TestFleetModel)
#include "test_fleet_model.moc"
