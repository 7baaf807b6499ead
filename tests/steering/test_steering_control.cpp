#include "heading_hold.h"
#include "heading_math.h"
#include "robot_learner.h"
#include "robot_model.h"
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
    // The hooks point back into this object, so a Program has to outlive the control it is given
    // to. The tests declare it first for that reason.
    SteeringHooks hooks() {
        SteeringHooks h;
        h.drive = [this](int l, int r) { sent << QStringLiteral("=%1,%2").arg(l).arg(r); };
        h.stop = [this] { sent << QStringLiteral("s"); };
        h.scanning = [this] { return scanning; };
        h.limits = [] { return DriveLimits{}; };
        h.scanSeconds = [] { return 0.1; };
        // An empty report and "not calibrated" are enough here, as no test in this file runs a
        // calibration.
        h.judge = [] { return calib::Report{}; };
        h.calibrated = [] { return false; };
        return h;
    }
};

// A robot as learning finds robot-sim's bench robot.
LearnedRobot benchRobot() {
    LearnedRobot learned;
    learned.ratePerUnit = 5;
    learned.lagSeconds = 0.15;
    learned.noiseDegrees = 0.5;
    return learned;
}
} // namespace

class TestSteeringControl : public QObject {
    Q_OBJECT
private slots:
    void drivePadUnusedSteeringSendsNothing_data();
    void drivePadUnusedSteeringSendsNothing();
    void holdTakesGoAndBack_data();
    void holdTakesGoAndBack();
    void holdAfterATurnKeepsItsTarget();
    void learnedHoldStartsAtTheRestingHeading();
    void firstHoldStartsFromTheLearnedWheelBias();
    void declinationTurnsTheBearingIntoAHeading();
    void quarterTurnsNeedAReading();
    void motorFieldSubtractedWhileSteering_data();
    void motorFieldSubtractedWhileSteering();
    void learnsFirstWhenNothingIsLearned();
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
    control.setLearnFirst(false); // the turn and the hold themselves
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
    control.setLearnFirst(false); // the turn and the hold themselves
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
    control.setLearnFirst(false); // the turn and the hold themselves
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

// Learned, "Go" from rest holds the mean of the last half second's readings, not the last
// noisy one; a robot that was turning holds where it is; the bias a hold ended with goes on
// to the next (turned round going back).
void TestSteeringControl::learnedHoldStartsAtTheRestingHeading() {
    Program program;
    SteeringControl control(program.hooks());
    control.setLearned(benchRobot());
    for (const double h : {100.4, 99.6, 100.3, 99.7, 101.0}) {
        control.readingTaken(h);
        QTest::qWait(60);
    }
    control.setHoldHeading(true);
    QVERIFY(control.operatorDrove(SteeringControl::Operator::Go));
    QVERIFY(control.target());
    QVERIFY2(std::abs(*control.target() - 100.2) < 0.05,
             qPrintable(QString::number(*control.target())));
    QCOMPARE(control.holdSettings(true).bias, 0.0);
    // The hold learns a bias as it drives (readings turning on their own) and ends.
    for (int i = 0; i < 12; ++i) {
        control.readingTaken(wrap360(101.0 + 0.6 * i));
        QTest::qWait(100);
    }
    QVERIFY(!control.operatorDrove(SteeringControl::Operator::Stop));
    const double forward = control.holdSettings(true).bias;
    QVERIFY2(forward > 0.2, qPrintable(QString::number(forward)));
    QCOMPARE(control.holdSettings(false).bias, -forward);
    // Turning when "Go" comes: the heading then, not a mean of the turn.
    for (int i = 0; i < 6; ++i) {
        control.readingTaken(wrap360(200.0 + 5 * i));
        QTest::qWait(60);
    }
    QVERIFY(control.operatorDrove(SteeringControl::Operator::Go));
    QVERIFY(!control.target());
    control.readingTaken(226);
    QCOMPARE(control.target(), std::optional<double>(226.0));
}

// The first hold after learning starts from the wheels' bias learning measured (turned
// round going back); a hold that does not learn the bias (the plain one) leaves it as it
// was, where it used to end with none.
void TestSteeringControl::firstHoldStartsFromTheLearnedWheelBias() {
    Program program;
    SteeringControl control(program.hooks());
    LearnedRobot learned = benchRobot();
    learned.wheelBias = -0.15; // the left wheel 15% slow
    control.setLearned(learned);
    QCOMPARE(control.holdSettings(true).bias, -1.5); // at the move speed 10
    QCOMPARE(control.holdSettings(false).bias, 1.5);
    QVERIFY(control.holdSettings(true).biasSpread > 0);
    QCOMPARE(control.holdSettings(true).ki, 0.0); // the bias it learns is its integral
    control.readingTaken(100);
    QVERIFY(control.supervisor().start(
        std::make_unique<HeadingHold>(true, std::nullopt, DriveLimits{}, HoldSettings{})));
    for (int i = 0; i < 5; ++i) {
        control.readingTaken(100 + i);
        QTest::qWait(20);
    }
    QVERIFY(!control.operatorDrove(SteeringControl::Operator::Stop));
    QCOMPARE(control.holdSettings(true).bias, -1.5);
    // Learned again: what the new learning measured.
    learned.wheelBias = 0.1;
    control.setLearned(learned);
    QCOMPARE(control.holdSettings(true).bias, 1.0);
}

void TestSteeringControl::declinationTurnsTheBearingIntoAHeading() {
    Program program;
    SteeringControl control(program.hooks());
    control.setLearnFirst(false); // the turn and the hold themselves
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
    control.setLearnFirst(false); // the turn and the hold themselves
    QString why;
    QVERIFY(!control.turnBy(90, &why));
    QVERIFY(why.contains(QLatin1String("no reading")));
    QVERIFY(program.sent.isEmpty());
}

void TestSteeringControl::motorFieldSubtractedWhileSteering_data() {
    QTest::addColumn<bool>("subtract");
    QTest::newRow("subtracted") << true;
    QTest::newRow("not subtracted (the default)") << false;
}

// A motor test on robot-sim's model with motors that bend the field by 18° at the move
// speed, then "Go" holding the heading: the hold steers by the true heading only when the
// motors' field is subtracted.
void TestSteeringControl::motorFieldSubtractedWhileSteering() {
    QFETCH(bool, subtract);
    ModelSettings settings;
    settings.noiseCounts = 1;
    settings.motorFieldX = 10;
    RobotModel model(settings);
    Program program;
    SteeringHooks hooks = program.hooks();
    SteeringControl *control = nullptr;
    hooks.drive = [&](int l, int r) { model.setWheels(l, r, control->now()); };
    hooks.stop = [&] { model.setWheels(0, 0, control->now()); };
    SteeringControl steering(hooks);
    steering.setLearnFirst(false);
    control = &steering;
    const auto feed = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            const SensorSample s = model.sense(steering.now());
            const Field field{s.s2 - settings.offsetX, -s.s1 - settings.offsetY};
            steering.readingTaken(MotorTest::bearingOf(field), field);
            QTest::qWait(20);
        }
    };
    feed(40);
    QVERIFY(!steering.motorField());
    MotorTestSettings quick;
    quick.settleSeconds = 0.06;
    quick.measureSeconds = 0.1;
    QVERIFY(steering.motorTest(nullptr, quick));
    for (int i = 0; i < 100 && steering.supervisor().active(); ++i)
        feed(20);
    QVERIFY2(steering.motorField(), qPrintable(steering.stateText()));
    QVERIFY(std::abs(steering.motorField()->forward.x - 10) < 1);

    steering.setSubtractMotorField(subtract);
    steering.setHoldHeading(true);
    feed(40);
    QVERIFY(std::abs(*steering.heading()) < 1 || std::abs(*steering.heading() - 360) < 1);
    QVERIFY(steering.operatorDrove(SteeringControl::Operator::Go));
    feed(1500);
    const double off = std::abs(wrap180(model.heading()));
    if (subtract)
        QVERIFY2(off < 2, qPrintable(QString::number(off)));
    else
        QVERIFY2(off > 5, qPrintable(QString::number(off)));
    steering.end(QStringLiteral("test over"));
}

// "Turn to" with nothing learned: the robot is learned first, then the turn runs with what
// was learned; "Forget" drops it, and the next turn learns again.
void TestSteeringControl::learnsFirstWhenNothingIsLearned() {
    ModelSettings settings;
    settings.noiseCounts = 1;
    settings.turnLagMs = 60;
    settings.deadBand = 2;
    RobotModel model(settings);
    Program program;
    SteeringHooks hooks = program.hooks();
    SteeringControl *control = nullptr;
    QStringList sent;
    hooks.drive = [&](int l, int r) {
        sent << QStringLiteral("=%1,%2").arg(l).arg(r);
        model.setWheels(l, r, control->now());
    };
    hooks.stop = [&] {
        sent << QStringLiteral("s");
        model.setWheels(0, 0, control->now());
    };
    SteeringControl steering(hooks);
    control = &steering;
    QSignalSpy learnedSpy(&steering, &SteeringControl::learnedChanged);
    const auto feed = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 20) {
            const SensorSample s = model.sense(steering.now());
            const Field field{s.s2 - settings.offsetX, -s.s1 - settings.offsetY};
            steering.readingTaken(MotorTest::bearingOf(field), field);
            QTest::qWait(20);
        }
    };
    feed(60);
    QVERIFY(steering.learnFirst());
    QVERIFY(!steering.learned());
    QVERIFY(steering.turnTo(90));
    QVERIFY(dynamic_cast<RobotLearner *>(steering.supervisor().mode()));
    for (int i = 0; i < 150 && !steering.learned(); ++i)
        feed(100);
    QVERIFY2(steering.learned(), qPrintable(steering.stateText()));
    QCOMPARE(learnedSpy.count(), 1);
    QVERIFY(std::abs(steering.learned()->ratePerUnit - 5) < 1);
    // The safety rules expect of a turn what was learned.
    QCOMPARE(steering.supervisor().motion().ratePerSpeed, 2 * steering.learned()->ratePerUnit);
    QCOMPARE(steering.supervisor().motion().lagSeconds, steering.learned()->lagSeconds);
    // Straight on to the turn asked for, with the learned settings.
    auto *turn = dynamic_cast<TurnToHeading *>(steering.supervisor().mode());
    QVERIFY2(turn, qPrintable(steering.stateText()));
    QCOMPARE(*turn->target(), 90.0);
    QVERIFY(steering.turnSettings().learned);
    QCOMPARE(steering.turnSettings().searchFrom, steering.learned()->startSpeed);
    // And the scan period of "Rate", for the first plan before two readings show it.
    QCOMPARE(steering.turnSettings().scanSeconds, 0.1);
    for (int i = 0; i < 100 && steering.supervisor().active(); ++i)
        feed(100);
    QVERIFY2(steering.stateText().startsWith(QLatin1String("done")),
             qPrintable(steering.stateText()));
    QVERIFY2(std::abs(wrap180(model.heading() - 90)) < 3,
             qPrintable(QString::number(model.heading())));
    QCOMPARE(sent.last(), QStringLiteral("s"));
    // "Forget": the defaults again, and the next turn learns first.
    steering.forget();
    QVERIFY(!steering.learned());
    QVERIFY(!steering.turnSettings().learned);
    QCOMPARE(steering.supervisor().motion().ratePerSpeed, RobotMotion{}.ratePerSpeed);
    QVERIFY(steering.turnTo(180));
    QVERIFY(dynamic_cast<RobotLearner *>(steering.supervisor().mode()));
    // Stopped while learning: nothing learned, and the turn does not follow.
    steering.end(QStringLiteral("test over"));
    feed(100);
    QVERIFY(!steering.supervisor().active());
    QVERIFY(!steering.learned());
    QCOMPARE(sent.last(), QStringLiteral("s"));
}

QTEST_GUILESS_MAIN(TestSteeringControl)
#include "test_steering_control.moc"
