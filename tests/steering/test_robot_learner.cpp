#include "drive_watch.h"
#include "heading_math.h"
#include "robot_learner.h"
#include "robot_loop.h"

#include <QTest>
#include <algorithm>
#include <cmath>

using namespace steering;

namespace {

// Learns the robot in the loop and judges what was learned by the model's make-up.
void checkLearned(const ModelSettings &settings, double scan, bool raw) {
    const double rate = settings.turnRate, lagMs = settings.turnLagMs;
    const double band = settings.deadBand, sigma = settings.noiseSigma;
    const double motorX = settings.motorFieldX, motorY = settings.motorFieldY;
    RobotLoop loop(settings, scan);
    loop.raw = raw;
    const auto field = [&loop]() -> std::optional<Field> { return loop.field(); };
    const DriveLimits limits;
    LearnSettings learnSettings;
    learnSettings.bearingCorrected = !raw; // as the program has it: offsets 0, no soft iron
    RobotLearner learner(limits, field, learnSettings);
    QVERIFY(loop.run(learner, 25));
    QVERIFY2(learner.succeeded(), qPrintable(loop.outcome));
    const LearnedRobot &l = learner.learned();
    const QString got = QStringLiteral("rate %1 lag %2 band %3 start %4 held %5 coast %6 "
                                       "noise %7 motors %8,%9 back %12,%13 took %10 s %11 turns "
                                       "wheel bias %14")
                            .arg(l.ratePerUnit)
                            .arg(l.lagSeconds)
                            .arg(l.deadBand)
                            .arg(l.startSpeed)
                            .arg(l.startSeconds)
                            .arg(l.coastDegrees)
                            .arg(l.noiseDegrees)
                            .arg(l.motorForwardX)
                            .arg(l.motorForwardY)
                            .arg(l.seconds)
                            .arg(l.turns)
                            .arg(l.motorBackX)
                            .arg(l.motorBackY)
                            .arg(l.wheelBias);
    // The safety rules every automatic mode is held to (as before anything is learned) never
    // stop it: a try that does not move the robot is over before the watch calls the
    // compass stuck.
    DriveWatch watch;
    watch.setWatchDirection(learner.watchesDirection());
    watch.setBearingCorrected(learner.bearingCorrected());
    for (const RobotLoop::Tick &k : loop.ticks) {
        const std::optional<QString> why = watch.reading(k.bearing, k.t);
        QVERIFY2(!why, qPrintable(QStringLiteral("at %1 s: %2").arg(k.t).arg(why.value_or(""))));
        watch.ordered(k.order, k.t);
    }
    // Within 20 s and one turn, by the model's true heading.
    QVERIFY2(loop.ticks.back().t - loop.ticks.front().t <= 20, qPrintable(got));
    double travel = 0;
    for (std::size_t i = 1; i < loop.ticks.size(); ++i)
        travel += std::abs(wrap180(loop.ticks[i].truth - loop.ticks[i - 1].truth));
    QVERIFY2(travel <= 360, qPrintable(QStringLiteral("%1° of turning; ").arg(travel) + got));
    // Within the speed panel's range, whole numbers; turns within the turn range.
    for (const RobotLoop::Tick &k : loop.ticks)
        QVERIFY(std::abs(k.order.left) <= limits.maxTurn &&
                std::abs(k.order.right) <= limits.maxTurn);
    // Each way round at a few speeds.
    QVERIFY2(std::any_of(l.rates.begin(), l.rates.end(), [](auto r) { return r.speed > 0; }) &&
                 std::any_of(l.rates.begin(), l.rates.end(), [](auto r) { return r.speed < 0; }),
             qPrintable(got));
    QVERIFY2(std::abs(l.ratePerUnit - rate) <= 0.2 * rate, qPrintable(got));
    QVERIFY2(std::abs(l.lagSeconds - lagMs / 1000) <= 0.2 * lagMs / 1000, qPrintable(got));
    QVERIFY2(std::abs(l.deadBand - band) <= 1, qPrintable(got));
    // The smallest turn speed that starts it: its difference 2s past the band, s - 1's not
    // (the left wheel running faster or slower than told: the difference it makes).
    const double made = 1 + settings.leftBiasPercent / 200;
    QVERIFY2(2 * l.startSpeed * made > band && 2 * (l.startSpeed - 1) * made <= band + 1,
             qPrintable(got));
    // Noise: the bearing of a 300-count field with sigma counts on each axis.
    const double noise = sigma / 300 * 180 / M_PI;
    QVERIFY2(std::abs(l.noiseDegrees - noise) <= 0.5 * noise, qPrintable(got));
    QVERIFY2(l.coastDegrees >= 0, qPrintable(got));
    // The motors' field per unit of wheel speed, within 1.5 counts (6 counts, 2% of the
    // field, at the turn speed it was measured at: the noise of half a second's readings).
    QVERIFY2(std::hypot(l.motorForwardX - motorX, l.motorForwardY - motorY) <= 1.5 &&
                 std::hypot(l.motorBackX - motorX, l.motorBackY - motorY) <= 1.5,
             qPrintable(got));
    // The wheels' bias as the runs forward and back turned the robot: the left wheel's
    // share off, the difference per unit of speed, within 5% of the speed, the right way.
    const double bias = settings.leftBiasPercent / 100;
    QVERIFY2(std::abs(l.wheelBias - bias) <= 0.05, qPrintable(got));
    QVERIFY2(bias == 0 || l.wheelBias * bias > 0, qPrintable(got));
    QVERIFY2(loop.outcome.startsWith(QLatin1String("learned in")), qPrintable(loop.outcome));
}

} // namespace

// "Learn the robot" against robot-sim's model, judged by the model's own make-up.
class TestRobotLearner : public QObject {
    Q_OBJECT
private slots:
    void learnsTheRobot_data();
    void learnsTheRobot();
    void learnsOnTheRawBearing_data();
    void learnsOnTheRawBearing();
    void learnsNoBandWhereThereIsNone_data();
    void learnsNoBandWhereThereIsNone();
    void saysWhenTheRobotCannotTurn();
};

void TestRobotLearner::learnsTheRobot_data() {
    QTest::addColumn<double>("rate");  // --turn-rate
    QTest::addColumn<double>("lagMs"); // --turn-lag
    QTest::addColumn<double>("band");  // --dead-band
    QTest::addColumn<double>("sigma"); // --noise-sigma
    QTest::addColumn<double>("bias");  // --wheel-bias
    QTest::addColumn<double>("motorX");
    QTest::addColumn<double>("motorY");
    QTest::addColumn<double>("scan"); // seconds between readings
    QTest::newRow("the bench robot") << 5.0 << 150.0 << 2.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("the bench robot, fast scans")
        << 5.0 << 150.0 << 2.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.02;
    QTest::newRow("laggy, wide dead band")
        << 5.0 << 300.0 << 4.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("quick, no dead band") << 5.0 << 50.0 << 0.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("very laggy, dead band 6")
        << 5.0 << 400.0 << 6.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("fast robot") << 15.0 << 150.0 << 2.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("slow robot") << 2.0 << 150.0 << 2.0 << 3.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("noisy sensor") << 5.0 << 150.0 << 2.0 << 8.0 << 0.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("left wheel slow") << 5.0 << 150.0 << 2.0 << 3.0 << -15.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("left wheel fast") << 5.0 << 150.0 << 2.0 << 3.0 << 15.0 << 0.0 << 0.0 << 0.1;
    QTest::newRow("motors bend the field")
        << 5.0 << 150.0 << 2.0 << 3.0 << 0.0 << 6.0 << 2.0 << 0.1;
}

void TestRobotLearner::learnsTheRobot() {
    QFETCH(double, rate);
    QFETCH(double, lagMs);
    QFETCH(double, band);
    QFETCH(double, sigma);
    QFETCH(double, bias);
    QFETCH(double, motorX);
    QFETCH(double, motorY);
    QFETCH(double, scan);
    ModelSettings settings = hardToSteer(11);
    settings.turnRate = rate;
    settings.turnLagMs = lagMs;
    settings.deadBand = band;
    settings.noiseSigma = sigma;
    settings.leftBiasPercent = bias;
    settings.motorFieldX = motorX;
    settings.motorFieldY = motorY;
    settings.startHeading = 70;
    checkLearned(settings, scan, false);
}

// Before any calibration: the bearing of the raw vector, which the offset and the soft iron
// make run unevenly round the turn (the benchmark's robots, soft iron 1.2, 0.8 at 30° unless
// said, and the offset 40, -25), and a wheel bias that turns the robot while the wheels run
// forward and back for the motors' field.
void TestRobotLearner::learnsOnTheRawBearing_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("bias");
    QTest::addColumn<double>("motorX");
    QTest::addColumn<double>("motorY");
    QTest::addColumn<double>("strongIron"); // 1: soft iron 1.4, 0.7 at 75°, offset 150, -120
    QTest::addColumn<double>("scan");
    QTest::addColumn<double>("start");
    for (const double start : {0.0, 70.0, 160.0, 250.0}) {
        const QByteArray at = " from " + QByteArray::number(start);
        QTest::newRow("bench robot" + at) << 5.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.1 << start;
        QTest::newRow("bench robot, 4 scans a second" + at)
            << 5.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.25 << start;
        QTest::newRow("bench robot, 50 scans a second" + at)
            << 5.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.02 << start;
        QTest::newRow("fast robot" + at) << 15.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.1 << start;
        QTest::newRow("fast robot, 4 scans a second" + at)
            << 15.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.25 << start;
        QTest::newRow("slow robot" + at) << 2.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.1 << start;
        QTest::newRow("left wheel slow" + at) << 5.0 << -15.0 << 0.0 << 0.0 << 0.0 << 0.1 << start;
        QTest::newRow("left wheel fast" + at) << 5.0 << 15.0 << 0.0 << 0.0 << 0.0 << 0.1 << start;
        QTest::newRow("motors bend the field" + at)
            << 5.0 << 0.0 << 6.0 << 2.0 << 0.0 << 0.1 << start;
        QTest::newRow("strong soft iron, large offset" + at)
            << 5.0 << 0.0 << 0.0 << 0.0 << 1.0 << 0.1 << start;
    }
}

void TestRobotLearner::learnsOnTheRawBearing() {
    QFETCH(double, rate);
    QFETCH(double, bias);
    QFETCH(double, motorX);
    QFETCH(double, motorY);
    QFETCH(double, strongIron);
    QFETCH(double, scan);
    QFETCH(double, start);
    ModelSettings settings = hardToSteer(11);
    settings.turnRate = rate;
    settings.leftBiasPercent = bias;
    settings.motorFieldX = motorX;
    settings.motorFieldY = motorY;
    settings.softScaleX = strongIron > 0 ? 1.4 : 1.2;
    settings.softScaleY = strongIron > 0 ? 0.7 : 0.8;
    settings.softAngle = strongIron > 0 ? 75 : 30;
    if (strongIron > 0) {
        settings.offsetX = 150;
        settings.offsetY = -120;
    }
    settings.startHeading = start;
    checkLearned(settings, scan, true);
}

void TestRobotLearner::learnsNoBandWhereThereIsNone_data() {
    QTest::addColumn<std::uint32_t>("seed");
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
        QTest::newRow(QByteArray::number(seed)) << seed;
}

// A quick robot that turns at the smallest speed from rest: a band below that speed hardly
// changes when it starts, so the readings' noise alone must not make one up.
void TestRobotLearner::learnsNoBandWhereThereIsNone() {
    QFETCH(std::uint32_t, seed);
    ModelSettings settings = hardToSteer(seed);
    settings.turnLagMs = 50;
    settings.deadBand = 0;
    settings.startHeading = 40.0 * seed;
    RobotLoop loop(settings);
    const auto field = [&loop]() -> std::optional<Field> { return loop.field(); };
    RobotLearner learner(DriveLimits{}, field);
    QVERIFY(loop.run(learner, 25));
    QVERIFY2(learner.succeeded(), qPrintable(loop.outcome));
    const LearnedRobot &l = learner.learned();
    QCOMPARE(l.startSpeed, 1);
    QVERIFY2(l.deadBand <= 0.5, qPrintable(QString::number(l.deadBand)));
}

void TestRobotLearner::saysWhenTheRobotCannotTurn() {
    ModelSettings settings = hardToSteer();
    settings.turnRate = 0; // wheels stuck
    RobotLoop loop(settings);
    DriveLimits limits;
    RobotLearner learner(limits, nullptr);
    ModeStep last;
    QVERIFY(loop.run(learner, 30));
    QVERIFY(!learner.succeeded());
    QVERIFY2(loop.outcome.contains(QLatin1String("did not turn at turn speed 10")),
             qPrintable(loop.outcome));
    // It tried every speed up to the top of the range, never beyond, and gave up in time.
    int top = 0;
    for (const RobotLoop::Tick &k : loop.ticks)
        top = std::max(top, std::abs(k.order.left));
    QCOMPARE(top, limits.maxTurn);
    QVERIFY(loop.ticks.back().t <= 20);
}

QTEST_GUILESS_MAIN(TestRobotLearner)
#include "test_robot_learner.moc"
