#include "heading_hold.h"
#include "steering_control.h"
#include "turn_to_heading.h"

#include <QSignalSpy>
#include <QTest>

using namespace steering;

namespace {
// The program around the control: what was sent, and whether the run scans.
struct Program {
    QStringList sent;
    bool scanning = true;
    SteeringHooks hooks() {
        SteeringHooks h;
        h.drive = [this](int l, int r) { sent << QStringLiteral("=%1,%2").arg(l).arg(r); };
        h.stop = [this] { sent << QStringLiteral("s"); };
        h.scanning = [this] { return scanning; };
        h.limits = [] { return DriveLimits{}; };
        h.scanSeconds = [] { return 0.1; };
        h.judge = [] { return calib::Report{}; };
        h.calibrated = [] { return false; };
        return h;
    }
};
} // namespace

class TestSteeringControl : public QObject {
    Q_OBJECT
private slots:
    void drivePadUnusedSteeringSendsNothing_data();
    void drivePadUnusedSteeringSendsNothing();
    void holdTakesGoAndBack_data();
    void holdTakesGoAndBack();
    void holdAfterATurnKeepsItsTarget();
    void declinationTurnsTheBearingIntoAHeading();
    void quarterTurnsNeedAReading();
};

void TestSteeringControl::drivePadUnusedSteeringSendsNothing_data() {
    QTest::addColumn<int>("what");
    QTest::newRow("Go") << int(SteeringControl::Operator::Go);
    QTest::newRow("Back") << int(SteeringControl::Operator::Back);
    QTest::newRow("Left or Right") << int(SteeringControl::Operator::Turn);
    QTest::newRow("Stop") << int(SteeringControl::Operator::Stop);
}

void TestSteeringControl::drivePadUnusedSteeringSendsNothing() {
    QFETCH(int, what);
    Program program;
    SteeringControl control(program.hooks());
    control.readingTaken(10);
    QVERIFY(!control.operatorDrove(SteeringControl::Operator(what)));
    QVERIFY(program.sent.isEmpty());
}

void TestSteeringControl::holdTakesGoAndBack_data() {
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("scanning");
    QTest::newRow("Go") << true << true;
    QTest::newRow("Back") << false << true;
    QTest::newRow("Go, not scanning: the pad drives as ever") << true << false;
}

void TestSteeringControl::holdTakesGoAndBack() {
    QFETCH(bool, forward);
    QFETCH(bool, scanning);
    Program program;
    SteeringControl control(program.hooks());
    control.readingTaken(10);
    program.scanning = scanning;
    control.setHoldHeading(true);
    const bool taken = control.operatorDrove(forward ? SteeringControl::Operator::Go
                                                     : SteeringControl::Operator::Back);
    QCOMPARE(taken, scanning);
    if (!scanning)
        return;
    control.readingTaken(10);
    QCOMPARE(program.sent, QStringList({forward ? "=10,10" : "=-10,-10"}));
    // Any other use of the pad ends it, with a stop first.
    QVERIFY(!control.operatorDrove(SteeringControl::Operator::Turn));
    QCOMPARE(program.sent.last(), QStringLiteral("s"));
    QVERIFY(!control.supervisor().active());
}

void TestSteeringControl::holdAfterATurnKeepsItsTarget() {
    Program program;
    SteeringControl control(program.hooks());
    control.readingTaken(80);
    QVERIFY(control.turnTo(90));
    // Arrived and settled: within 2 degrees for 0.3 s.
    for (int i = 0; i < 5 && control.supervisor().active(); ++i) {
        control.readingTaken(88.5);
        QTest::qWait(100);
    }
    QVERIFY(!control.supervisor().active());
    control.setHoldHeading(true);
    QVERIFY(control.operatorDrove(SteeringControl::Operator::Go));
    QCOMPARE(control.target(), std::optional<double>(90.0));
    // A turn by the pad forgets it: the next hold keeps the heading it starts at.
    QVERIFY(!control.operatorDrove(SteeringControl::Operator::Turn));
    QVERIFY(control.operatorDrove(SteeringControl::Operator::Go));
    control.readingTaken(120);
    QCOMPARE(control.target(), std::optional<double>(120.0));
}

void TestSteeringControl::declinationTurnsTheBearingIntoAHeading() {
    Program program;
    SteeringControl control(program.hooks());
    control.readingTaken(355);
    control.setDeclination(10);
    QCOMPARE(*control.heading(), 5.0);
    control.readingTaken(100);
    QCOMPARE(*control.heading(), 110.0);
    // The turn steers by the heading: 20 to the right from 110 is 130.
    QVERIFY(control.turnBy(20));
    QCOMPARE(control.target(), std::optional<double>(130.0));
    QVERIFY(!control.calibrated());
}

void TestSteeringControl::quarterTurnsNeedAReading() {
    Program program;
    SteeringControl control(program.hooks());
    QString why;
    QVERIFY(!control.turnBy(90, &why));
    QVERIFY(why.contains(QLatin1String("no reading")));
    QVERIFY(program.sent.isEmpty());
}

QTEST_GUILESS_MAIN(TestSteeringControl)
#include "test_steering_control.moc"
