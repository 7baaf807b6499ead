/*
 * Runs each steering mode against a simulated robot and checks both the orders it sends and where
 * the robot really ends up. Most tests describe a robot in ModelSettings, let a RobotLoop run the
 * mode until it finishes or the given seconds are over, and then read the recorded ticks, which
 * hold the time, the bearing, the true heading and the order. The calibration tests use their own
 * loop, runCalibration, because the samples have to take in a reading before the mode judges them.
 * Where the final heading matters, loop.settle() comes first, so that the robot is checked where
 * it comes to rest and not where the last order found it.
 */
#include "calibration_report.h"
#include "calibration_samples.h"
#include "heading_hold.h"
#include "heading_math.h"
#include "motor_test.h"
#include "robot_loop.h"
#include "square_drive.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"

#include <QTest>
#include <algorithm>
#include <cmath>

using namespace steering;

namespace {
// Every order whole and within the speed panel's range: turns within the turn speed.
bool ordersWithin(const std::vector<RobotLoop::Tick> &ticks, int limit) {
    // The limit is inclusive and applies to both directions. An empty list passes too, so a true
    // result does not show that anything was sent.
    return std::all_of(ticks.begin(), ticks.end(), [limit](const RobotLoop::Tick &k) {
        return std::abs(k.order.left) <= limit && std::abs(k.order.right) <= limit;
    });
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table for the slot of
// the same name without the ending, which then runs once for each row, so the two names must
// change together.
class TestSteeringModes : public QObject {
    Q_OBJECT
private slots:
    void wrapping_data();
    void wrapping();
    void turnReachesTheTarget_data();
    void turnReachesTheTarget();
    void turnFindsTheDeadBand();
    void turnWaitsForTheDwell();
    void holdKeepsTheHeadingAgainstABias_data();
    void holdKeepsTheHeadingAgainstABias();
    void holdStaysInTheSpeedRange();
    void squareCornersAndEnd();
    void calibrationStopsOnAGoodFit();
    void calibrationStopsAndSaysWhy_data();
    void calibrationStopsAndSaysWhy();
    void calibrationSpeedAsTyped_data();
    void calibrationSpeedAsTyped();
    void calibrationTurnsAtTheChosenSpeed();
    void motorTestMeasuresTheMotorsField_data();
    void motorTestMeasuresTheMotorsField();
    void motorTestSaysTheRobotTurned();
};

void TestSteeringModes::wrapping_data() {
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("wrapped");
    QTest::newRow("small") << 10.0 << 10.0;
    QTest::newRow("past half a turn") << 190.0 << -170.0;
    QTest::newRow("below minus half") << -190.0 << 170.0;
    // 725 - 2 * 360 = 5: more than one full turn has to come off.
    QTest::newRow("full turns") << 725.0 << 5.0;
    // The range is half open: exactly half a turn comes out as -180, so 180 itself is not a
    // result.
    QTest::newRow("half a turn") << 180.0 << -180.0;
}

void TestSteeringModes::wrapping() {
    QFETCH(double, in);
    QFETCH(double, wrapped);
    // QCOMPARE allows doubles a difference relative to their size, which leaves almost none near
    // zero. With 1000 added to both sides the tolerance is about 1e-9 degrees whatever the angle.
    QCOMPARE(wrap180(in) + 1000, wrapped + 1000);
}

void TestSteeringModes::turnReachesTheTarget_data() {
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("target");
    QTest::addColumn<int>("direction"); // of the first order: 1 right, -1 left
    QTest::newRow("10 right") << 0.0 << 10.0 << 1;
    QTest::newRow("13 left") << 100.0 << 87.0 << -1;
    QTest::newRow("90 right") << 0.0 << 90.0 << 1;
    QTest::newRow("90 left") << 0.0 << 270.0 << -1;
    // 10 - 350 = -340 wraps to 20, so the short way is to the right although the number gets
    // smaller. In the next row 340 - 10 = 330 wraps to -30, to the left.
    QTest::newRow("short way across north") << 350.0 << 10.0 << 1;
    QTest::newRow("short way back across north") << 10.0 << 340.0 << -1;
    QTest::newRow("170 left") << 200.0 << 30.0 << -1;
    QTest::newRow("179 right") << 0.0 << 179.0 << 1;
}

void TestSteeringModes::turnReachesTheTarget() {
    QFETCH(double, start);
    QFETCH(double, target);
    QFETCH(int, direction);
    ModelSettings settings = hardToSteer(3);
    settings.startHeading = start;
    RobotLoop loop(settings);
    DriveLimits limits; // turn speed 4: 40 degrees a second
    TurnToHeading turn(target, limits);
    const double distance = std::abs(wrap180(target - start));
    // The time allowed is one and a half times what the turn takes at 40 degrees a second, plus 3
    // s for starting and settling: 90 degrees get 6.375 s, 10 degrees get 3.375 s.
    QVERIFY(loop.run(turn, 1.5 * distance / 40 + 3));
    // A turn to the right drives the left wheel forward, so the sign of the left wheel gives the
    // direction. A stop as the first order would count as left.
    QCOMPARE(loop.ticks.front().order.left > 0 ? 1 : -1, direction);
    QVERIFY(ordersWithin(loop.ticks, limits.turnSpeed));
    loop.settle();
    // The truth: within 3 degrees, and never more than 3 past the target.
    const double off = wrap180(loop.model.heading() - target);
    QVERIFY2(std::abs(off) <= 3, qPrintable(QString::number(off)));
    double overshoot = 0;
    // Multiplying by the direction makes "past the target" positive for both ways round: turning
    // left to 87, a truth of 86 gives -1 * -1 = 1. The row of 179 degrees starts at -179, just
    // inside the wrap, so its start is not taken for an overshoot.
    for (const RobotLoop::Tick &k : loop.ticks)
        overshoot = std::max(overshoot, direction * wrap180(k.truth - target));
    QVERIFY2(overshoot <= 3, qPrintable(QString::number(overshoot)));
    QCOMPARE(loop.model.leftWheel(), 0);
}

void TestSteeringModes::turnFindsTheDeadBand() {
    ModelSettings settings = hardToSteer();
    // The wheels only ever approach a speed: at 3 the difference stays just below 6.
    settings.deadBand = 6;
    RobotLoop loop(settings);
    TurnToHeading turn(60, DriveLimits{});
    QVERIFY(loop.run(turn, 10));
    // Turning on the spot at speed v sets the wheels to v and -v, a difference of 2v. Speed 3
    // approaches 6 without passing it, while 4 approaches 8 and gets over the dead band.
    QCOMPARE(turn.deadBandSpeed(), 4);
    loop.settle();
    QVERIFY(std::abs(wrap180(loop.model.heading() - 60)) <= 3);
}

void TestSteeringModes::turnWaitsForTheDwell() {
    RobotLoop loop(hardToSteer(), 0.02);
    TurnSettings settings;
    TurnToHeading turn(45, DriveLimits{}, settings);
    QVERIFY(loop.run(turn, 10));
    // The wheels stopped at the first reading inside the tolerance; done only a dwell later,
    // with the bearing (the mean of the latest readings) inside all along.
    double stopped = -1;
    // The tick with the stop leaves the loop before the check, so only the ticks before it have to
    // lie outside the tolerance.
    for (const RobotLoop::Tick &k : loop.ticks) {
        if (k.order.isStop()) {
            stopped = k.t;
            break;
        }
        QVERIFY(std::abs(wrap180(k.bearing - 45)) > settings.toleranceDeg);
    }
    // Still -1 if no stop was ever ordered, which would make the dwell computed below meaningless.
    QVERIFY(stopped >= 0);
    const double done = loop.ticks.back().t;
    // The 1e-9 absorbs the rounding of times that are added up scan by scan.
    QVERIFY2(done - stopped >= settings.dwellSeconds - 1e-9, qPrintable(QString::number(done)));
    QVERIFY(std::abs(turn.error()) <= settings.toleranceDeg);
}

void TestSteeringModes::holdKeepsTheHeadingAgainstABias_data() {
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("moveSpeed");
    QTest::newRow("go") << true << 10;
    QTest::newRow("back") << false << 10;
    // At the top speed neither wheel can be made faster, so the correction has to come from
    // slowing the other one.
    QTest::newRow("go at the top speed") << true << 25;
}

void TestSteeringModes::holdKeepsTheHeadingAgainstABias() {
    QFETCH(bool, forward);
    QFETCH(int, moveSpeed);
    ModelSettings settings = hardToSteer();
    settings.leftBiasPercent = 10;
    settings.startHeading = 100;
    DriveLimits limits;
    limits.moveSpeed = moveSpeed;

    RobotLoop held(settings);
    // Without a target the hold keeps the heading it starts at, here the model's 100 degrees,
    // which the check below measures against.
    HeadingHold hold(forward, std::nullopt, limits);
    // A hold has no end of its own: run returns false because the 10 s ran out, and true would
    // mean that the mode gave up early.
    QVERIFY(!held.run(hold, 10));
    double worst = 0;
    // The worst error covers the whole run, including the first seconds, when the hold has not yet
    // made up for the bias.
    for (const RobotLoop::Tick &k : held.ticks)
        worst = std::max(worst, std::abs(wrap180(k.truth - 100)));
    QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
    QVERIFY(ordersWithin(held.ticks, limits.maxMove));
    // Every order drives the way asked.
    for (const RobotLoop::Tick &k : held.ticks)
        QVERIFY(forward ? k.order.left > 0 && k.order.right > 0
                        : k.order.left < 0 && k.order.right < 0);

    // The same robot driven open loop drifts far off.
    RobotLoop open(settings);
    const int v = forward ? moveSpeed : -moveSpeed;
    open.model.setWheels(v, v, 0.0);
    open.settle(10);
    // The counter-check: without it, the small error above could just as well come from a bias too
    // weak to matter.
    QVERIFY(std::abs(wrap180(open.model.heading() - 100)) > 20);
}

void TestSteeringModes::holdStaysInTheSpeedRange() {
    // A robot that cannot turn: the error never shrinks and the integral must stop growing.
    DriveLimits limits;
    limits.moveSpeed = 25;
    HoldSettings settings;
    // The target is 0 and the heading fed in stays at 30, so the mode sees the same error for 1000
    // steps of 0.1 s, whatever it orders.
    HeadingHold hold(true, 0.0, limits, settings);
    ModeStep last;
    for (int i = 0; i < 1000; ++i)
        last = hold.step(30.0, i * 0.1); // 30 degrees off to the right: steer left
    QVERIFY(last.order.left <= 25 && last.order.right <= 25);
    QVERIFY(last.order.left >= -25 && last.order.right >= -25);
    const int difference = last.order.right - last.order.left;
    // With a steady error, the difference is the proportional part for 30 degrees plus the
    // integral at its bound. An integral that went on growing over the 100 s would make it larger.
    QCOMPARE(difference, int(std::lround(settings.kp * 30 + settings.integralBound)));
    // The faster wheel stays at the top speed and the whole difference is taken off the left one:
    // a difference of 10 would give 15 and 25. Clipping both wheels after adding the correction
    // would lose part of it.
    QCOMPARE(last.order.right, 25);
}

void TestSteeringModes::squareCornersAndEnd() {
    ModelSettings settings = hardToSteer();
    settings.leftBiasPercent = 5;
    settings.startHeading = 20;
    for (const bool right : {true, false}) {
        RobotLoop loop(settings);
        SquareDrive square(3.0, right, DriveLimits{});
        QVERIFY(loop.run(square, 60));
        // There are as many corners as sides, so the last turn brings the robot back to its
        // starting heading, which is checked against 20 below.
        QCOMPARE(int(square.cornerErrors().size()), SquareDrive::kSides);
        for (const double e : square.cornerErrors())
            QVERIFY2(std::abs(e) <= 2, qPrintable(QString::number(e)));
        loop.settle();
        QVERIFY(std::abs(wrap180(loop.model.heading() - 20)) <= 3);
        // It turned the way asked: a quarter turn after the first side.
        const double firstCorner = *square.startHeading() + (right ? 90 : -90);
        bool passed = false;
        for (const RobotLoop::Tick &k : loop.ticks)
            passed = passed || std::abs(wrap180(k.truth - firstCorner)) < 3;
        QVERIFY(passed);
    }
}

namespace {
// The calibration's samples fed from the loop's raw readings and judged as the window does.
struct Judged {
    calib::CalibrationSamples samples;
    RobotLoop *loop = nullptr;
    // Analyses all the points gathered so far on each call. The mode is given this as a callback,
    // so its verdict includes the latest reading.
    calib::Report judge() { return calib::analyse(samples.points()); }
};

// Runs a calibration turn with the samples fed on every reading; the bearing is the raw one
// (no offsets known yet).
bool runCalibration(RobotLoop &loop, TurnCalibration &mode, Judged &judged, double seconds) {
    const double end = loop.t + seconds;
    while (loop.t < end) {
        loop.read();
        const double bearing = VectorBearing(loop.rawX, loop.rawY);
        // Must come before mode.step, which may ask for a verdict: the other way round, the mode
        // would judge without the reading it is being given.
        judged.samples.addReading(loop.rawX, loop.rawY, bearing);
        const ModeStep step = mode.step(bearing, loop.t);
        loop.ticks.push_back({loop.t, bearing, loop.model.heading(), step.order});
        // When the mode finishes, the model gets a default DriveOrder in place of the step's own,
        // while the tick recorded above keeps what the mode returned.
        const DriveOrder order = step.finished ? DriveOrder{} : step.order;
        // The order takes effect a little after the reading it was based on, by the time that the
        // exchange with the robot takes.
        loop.model.setWheels(order.left, order.right, loop.t + RobotLoop::kExchangeSeconds);
        if (step.finished) {
            loop.outcome = step.outcome;
            return true;
        }
        loop.t += loop.scan;
    }
    // Out of time: the mode did not finish, and loop.outcome has not been set here.
    return false;
}

// Adds up the wrapped steps between ticks, so that more than one turn can be counted: 350 to 10
// adds 20, not -340. This holds as long as the robot turns less than half a turn between two
// ticks. Turning back cancels turning forward, and fewer than two ticks give 0.
double trueTurns(const RobotLoop &loop) {
    double turned = 0;
    for (std::size_t i = 1; i < loop.ticks.size(); ++i)
        turned += wrap180(loop.ticks[i].truth - loop.ticks[i - 1].truth);
    return std::abs(turned) / 360;
}
} // namespace

void TestSteeringModes::calibrationStopsOnAGoodFit() {
    ModelSettings settings = hardToSteer();
    // Different scales on the two axes, at an angle, make the raw readings trace an ellipse
    // instead of a circle, so the fit has to find its centre all the same.
    settings.softScaleX = 1.2;
    settings.softScaleY = 0.8;
    settings.softAngle = 30;
    RobotLoop loop(settings);
    Judged judged;
    CalibrationTurnSettings turn;
    turn.scanSeconds = loop.scan;
    TurnCalibration mode(DriveLimits{}, turn, [&judged] { return judged.judge(); });
    QVERIFY(runCalibration(loop, mode, judged, 70));
    QVERIFY2(mode.succeeded(), qPrintable(loop.outcome));
    loop.settle();
    // Several scans for each 10 degrees of the turn, and not many more than a turn.
    const double turns = trueTurns(loop);
    // A turn has 36 steps of 10 degrees: 216 scans over 1.2 turns are 216 / 43.2 = 5 for each.
    const double scansPerTen = loop.ticks.size() / (turns * 36);
    QVERIFY2(scansPerTen >= 3 && scansPerTen <= 8, qPrintable(QString::number(scansPerTen)));
    QVERIFY2(turns <= 1.3, qPrintable(QString::number(turns)));
    const calib::Report r = judged.judge();
    QVERIFY(r.ellipse.has_value());
    // The distance from the expected centre (40, -25), hence the plus sign for y.
    QVERIFY(std::hypot(r.ellipse->centre.x - 40, r.ellipse->centre.y + 25) < 3); // 1% of 300
}

void TestSteeringModes::calibrationStopsAndSaysWhy_data() {
    QTest::addColumn<double>("turnRate");
    QTest::addColumn<bool>("neverGood");
    QTest::addColumn<double>("timeLimit");
    QTest::addColumn<QString>("says");
    QTest::addColumn<double>("withinSeconds");
    QTest::newRow("wheels stuck") << 0.0 << false << 60.0 << "did not change by 20°" << 5.3;
    QTest::newRow("never a good fit") << 5.0 << true << 60.0 << "1.4" << 30.0;
    // A fifth of the turn rate in the row above and a short limit, so the time runs out before the
    // robot has turned far. The extra 0.2 s allows for the scan in which the mode notices.
    QTest::newRow("time limit") << 1.0 << true << 8.0 << "within 8 s" << 8.2;
}

void TestSteeringModes::calibrationStopsAndSaysWhy() {
    QFETCH(double, turnRate);
    QFETCH(bool, neverGood);
    QFETCH(double, timeLimit);
    QFETCH(QString, says);
    QFETCH(double, withinSeconds);
    ModelSettings settings = hardToSteer();
    settings.turnRate = turnRate;
    // Without a dead band the turn rate alone decides whether the robot moves, so only the row
    // with rate 0 is stuck.
    settings.deadBand = 0;
    RobotLoop loop(settings);
    Judged judged;
    CalibrationTurnSettings turn;
    turn.timeLimitSeconds = timeLimit;
    // Only the verdict is replaced; the rest of the report still comes from the real samples.
    TurnCalibration mode(DriveLimits{}, turn, [&judged, neverGood] {
        calib::Report r = judged.judge();
        if (neverGood)
            r.verdict = calib::Verdict::TooScattered;
        return r;
    });
    // 70 s is more than the longest time limit in the table, so it is the mode that has to end the
    // run, not this helper.
    QVERIFY(runCalibration(loop, mode, judged, 70));
    QVERIFY(!mode.succeeded());
    QVERIFY2(loop.outcome.contains(says), qPrintable(loop.outcome));
    QVERIFY(loop.ticks.back().t <= withinSeconds);
    loop.settle();
    QVERIFY(trueTurns(loop) <= 1.5);
}

void TestSteeringModes::calibrationSpeedAsTyped_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("speed"); // -1: refused
    QTest::newRow("empty: the program's choice") << "" << 0;
    QTest::newRow("blanks only") << "  " << 0;
    QTest::newRow("the slowest") << "1" << 1;
    QTest::newRow("the top of the range") << "10" << 10;
    QTest::newRow("spaces around") << " 3 " << 3;
    // A typed 0 is refused although 0 is what an empty text gives: the program's choice is asked
    // for by leaving the field empty, not by a number.
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("negative") << "-2" << -1;
    QTest::newRow("beyond the range") << "11" << -1;
    QTest::newRow("a fraction") << "2.5" << -1;
    QTest::newRow("words") << "fast" << -1;
}

void TestSteeringModes::calibrationSpeedAsTyped() {
    QFETCH(QString, text);
    QFETCH(int, speed);
    QString why;
    // The 10 is the top of the accepted range and comes back in the refusal, "from 1 to 10".
    const std::optional<int> parsed = TurnCalibration::parseSpeed(text, 10, &why);
    if (speed < 0) {
        QVERIFY(!parsed);
        QVERIFY2(why.contains(QLatin1String("from 1 to 10")), qPrintable(why));
    } else {
        QCOMPARE(parsed, std::optional<int>(speed));
        QVERIFY(why.isEmpty());
    }
}

void TestSteeringModes::calibrationTurnsAtTheChosenSpeed() {
    RobotLoop loop(hardToSteer());
    Judged judged;
    CalibrationTurnSettings turn;
    // Higher than the default turn speed of 4, so the test also shows that the chosen speed is not
    // cut down to that limit.
    turn.turnSpeed = 7;
    TurnCalibration mode(DriveLimits{}, turn, [&judged] { return judged.judge(); });
    QVERIFY(runCalibration(loop, mode, judged, 70));
    // The operator's speed from the first order to the last, not the program's pick.
    for (const RobotLoop::Tick &k : loop.ticks)
        if (!k.order.isStop())
            QVERIFY2(k.order == (DriveOrder{7, -7}),
                     qPrintable(QStringLiteral("%1,%2").arg(k.order.left).arg(k.order.right)));
}

void TestSteeringModes::motorTestMeasuresTheMotorsField_data() {
    QTest::addColumn<double>("fieldX");
    QTest::addColumn<double>("fieldY");
    QTest::addColumn<bool>("measurable");
    QTest::addColumn<double>("share"); // at the move speed, of the 300 counts
    QTest::addColumn<QString>("says");
    // The motor field is given per unit of wheel speed and the share is taken at the move speed of
    // 10: 2 counts per unit make 20, and 20 / 300 is about 0.07.
    QTest::newRow("no motor field") << 0.0 << 0.0 << false << 0.0 << "no shift measurable";
    QTest::newRow("a small one") << 2.0 << 0.0 << true << 20 / 300.0 << "fine";
    // Under 30% of the field, but 9.3° of heading: not fine.
    QTest::newRow("small share, many degrees") << 5.0 << 0.0 << true << 50 / 300.0 << "doubtful";
    // This field lies along the resting field, not across it. At heading 0 it changes the strength
    // by 120 of 300 counts, a share of 0.4, but not the bearing, so the share has to bring the
    // verdict.
    QTest::newRow("doubtful") << 0.0 << -12.0 << true << 120 / 300.0 << "doubtful";
    QTest::newRow("move the sensor")
        << 15.0 << 15.0 << true << std::hypot(150, 150) / 300 << "move the sensor";
}

void TestSteeringModes::motorTestMeasuresTheMotorsField() {
    QFETCH(double, fieldX);
    QFETCH(double, fieldY);
    QFETCH(bool, measurable);
    QFETCH(double, share);
    QFETCH(QString, says);
    ModelSettings settings = hardToSteer();
    settings.motorFieldX = fieldX;
    settings.motorFieldY = fieldY;
    RobotLoop loop(settings);
    // The offsets are taken off the raw reading, which leaves the earth's field and the motors'
    // share of it.
    const auto field = [&loop]() -> std::optional<Field> {
        return Field{loop.rawX - loop.model.settings().offsetX,
                     loop.rawY - loop.model.settings().offsetY};
    };
    MotorTest test(DriveLimits{}, field);
    // Each speed is driven both ways, and the plan begins and ends at rest, so a robot that turned
    // during the test shows up as a difference between the two rests.
    QCOMPARE(test.plan(), (std::vector<int>{0, 3, -3, 7, -7, 10, -10, 0}));
    QVERIFY(loop.run(test, 30));
    QVERIFY(test.succeeded());
    // Both wheels alike, whole, within the panel's move range; the wheels turn nothing.
    for (const RobotLoop::Tick &k : loop.ticks)
        QVERIFY(k.order.left == k.order.right && std::abs(k.order.left) <= 10);
    QVERIFY(std::abs(wrap180(loop.ticks.back().truth - loop.ticks.front().truth)) < 0.5);
    const MotorTestResult &r = test.result();
    QCOMPARE(r.measurable, measurable);
    QVERIFY2(r.verdict().startsWith(says), qPrintable(r.verdict()));
    QVERIFY2(std::abs(r.worstShare - share) < 0.02, qPrintable(QString::number(r.worstShare)));
    QVERIFY2(loop.outcome.contains(r.verdict()), qPrintable(loop.outcome));
    // Only the six driven steps are listed, not the two rests.
    QCOMPARE(r.steps.size(), std::size_t(6));
    // The heading at rest is 0 (the field along +y): the shift's bearing error is exact.
    const double degrees = std::atan2(fieldX * 10, 300 + fieldY * 10) * 180 / M_PI;
    // For 2 counts per unit across the field, atan2(20, 300) is about 3.8 degrees.
    QVERIFY2(std::abs(r.worstDegrees - std::abs(degrees)) < 1.0,
             qPrintable(QString::number(r.worstDegrees)));
    // Without a measurable shift there is no fit to compare.
    if (!measurable)
        return;
    // The fit: the model's field per unit of wheel speed, either way.
    for (const Field &k : {r.field.forward, r.field.back})
        QVERIFY2(std::hypot(k.x - fieldX, k.y - fieldY) < 0.5,
                 qPrintable(QStringLiteral("%1,%2").arg(k.x).arg(k.y)));
    // Wheels turning against each other do not cancel out: at 4 and -4 the expected shift is four
    // times the field per unit, so 15 per unit gives 60.
    const Field turning = r.field.shift(4, -4);
    QVERIFY(std::abs(turning.x - 4 * fieldX) < 2 && std::abs(turning.y - 4 * fieldY) < 2);
}

// Run with the wheels on the ground the robot turns: the field moves with the heading, and
// the test says so instead of fitting a motors' field to it.
void TestSteeringModes::motorTestSaysTheRobotTurned() {
    // Shared with the field function below, which captures it by reference: advancing it in the
    // loop also turns the field.
    double t = 0;
    const auto field = [&t]() -> std::optional<Field> {
        const double h = 2.0 * t * M_PI / 180; // two degrees a second
        return Field{300 * std::sin(h), 300 * std::cos(h)};
    };
    MotorTest test(DriveLimits{}, field);
    ModeStep step;
    // The bearing passed in stays 0, so the turning can be noticed only through the field
    // function. The 40 s merely keep a test that does not finish from running on.
    for (; t < 40 && !step.finished; t += 0.1)
        step = test.step(0, t);
    QVERIFY(step.finished);
    const MotorTestResult &r = test.result();
    QVERIFY(!r.measurable);
    QVERIFY2(r.verdict().startsWith(QLatin1String("the robot turned by")) &&
                 r.verdict().contains(QLatin1String("wheels were on the ground")),
             qPrintable(r.verdict()));
    // At two degrees a second, more than 5 degrees means that the two rests lie over 2.5 s apart.
    QVERIFY(std::abs(r.restMovedDegrees) > 5);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSteeringModes)
#include "test_steering_modes.moc"
