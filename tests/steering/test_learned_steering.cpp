#include "calibration_report.h"
#include "calibration_samples.h"
#include "heading_hold.h"
#include "heading_math.h"
#include "motor_shift.h"
#include "robot_learner.h"
#include "robot_loop.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <random>

using namespace steering;

namespace {
ModelSettings robot(double rate, double lagMs, double band, std::uint32_t seed = 21) {
    ModelSettings s = hardToSteer(seed);
    s.turnRate = rate;
    s.turnLagMs = lagMs;
    s.deadBand = band;
    return s;
}

// Learns the robot in the loop, as "Learn the robot" does before the first turn.
LearnedRobot learn(RobotLoop &loop) {
    const auto field = [&loop]() -> std::optional<Field> {
        return Field{loop.rawX - loop.model.settings().offsetX,
                     loop.rawY - loop.model.settings().offsetY};
    };
    RobotLearner learner(DriveLimits{}, field);
    loop.run(learner, 25);
    loop.settle();
    return learner.learned();
}

// Pushes from rest that moved the robot by less than a tenth of a degree before the wheels
// were stopped again.
int deadPushes(const std::vector<RobotLoop::Tick> &ticks) {
    int dead = 0;
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        if (ticks[i].order.isStop() || !ticks[i - 1].order.isStop())
            continue;
        std::size_t j = i;
        while (j < ticks.size() && !ticks[j].order.isStop())
            ++j;
        if (j < ticks.size() && std::abs(wrap180(ticks[j].truth - ticks[i].truth)) < 0.1) {
            ++dead;
            if (qEnvironmentVariableIsSet("PUSH_DEBUG"))
                for (std::size_t k = i - 1; k <= j && k < ticks.size(); ++k)
                    qDebug() << ticks[k].t << ticks[k].bearing << ticks[k].truth
                             << ticks[k].order.left;
        }
    }
    return dead;
}
} // namespace

// Steering from what was learned: braking where the lag says, pushes that get past the dead
// band, more push when one moved nothing, and words when nothing moves the robot.
class TestLearnedSteering : public QObject {
    Q_OBJECT
private slots:
    void turnsFromWhatWasLearned_data();
    void turnsFromWhatWasLearned();
    void turnsMeetTheirGoals_data();
    void turnsMeetTheirGoals();
    void saysWhenItCannotStopNearer();
    void pushesHarderWhenTheRobotDidNotMove();
    void saysWhenTheRobotCannotBeMoved();
    void holdLearnsTheWheelsBias_data();
    void holdLearnsTheWheelsBias();
    void holdLeavesAStraightRobotAlone_data();
    void holdLeavesAStraightRobotAlone();
    void holdRarelyTakesNoiseForAnError_data();
    void holdRarelyTakesNoiseForAnError();
    void holdStartsFromTheBiasLearnedBefore_data();
    void holdStartsFromTheBiasLearnedBefore();
    void calibrationKeepsTheMotorsOut_data();
    void calibrationKeepsTheMotorsOut();
};

void TestLearnedSteering::turnsFromWhatWasLearned_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lagMs");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("overshoot"); // the most allowed past the target
    QTest::newRow("the bench robot") << 5.0 << 150.0 << 2.0 << 2.5;
    QTest::newRow("fast") << 15.0 << 150.0 << 2.0 << 2.5;
    QTest::newRow("laggy, wide dead band") << 5.0 << 300.0 << 4.0 << 2.5;
    // Its shortest push (speed 4 held 0.55 s before it moves) runs on further.
    QTest::newRow("very laggy, dead band 6") << 5.0 << 400.0 << 6.0 << 4.5;
}

void TestLearnedSteering::turnsFromWhatWasLearned() {
    QFETCH(double, rate);
    QFETCH(double, lagMs);
    QFETCH(double, band);
    QFETCH(double, overshoot);
    RobotLoop loop(robot(rate, lagMs, band));
    const LearnedRobot learned = learn(loop);
    QVERIFY(learned.ratePerUnit > 0);
    const TurnSettings settings = learnedTurnSettings(learned);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> away(10, 180);
    double worstError = 0, worstOvershoot = 0;
    int dead = 0;
    for (int i = 0; i < 8; ++i) {
        const int sign = i % 2 ? 1 : -1;
        const double start = loop.model.heading();
        const double target = wrap360(start + sign * away(rng));
        TurnToHeading turn(target, DriveLimits{}, settings);
        loop.ticks.clear();
        QVERIFY2(loop.run(turn, 20), qPrintable(turn.stateText()));
        QVERIFY2(loop.outcome.startsWith(QLatin1String("at ")), qPrintable(loop.outcome));
        loop.settle();
        worstError = std::max(worstError, std::abs(wrap180(loop.model.heading() - target)));
        for (const RobotLoop::Tick &k : loop.ticks)
            worstOvershoot = std::max(worstOvershoot, sign * wrap180(k.truth - target));
        dead += deadPushes(loop.ticks);
    }
    const QString figures = QStringLiteral("error %1 overshoot %2 dead pushes %3")
                                .arg(worstError)
                                .arg(worstOvershoot)
                                .arg(dead);
    QVERIFY2(worstError <= 2.5, qPrintable(figures));
    QVERIFY2(worstOvershoot <= overshoot, qPrintable(figures));
    QVERIFY2(dead == 0, qPrintable(figures));
}

void TestLearnedSteering::turnsMeetTheirGoals_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lagMs");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("scan"); // seconds between readings ("Rate" / 1000)
    // What was learned against the truth: the lag as learning on an uncalibrated bearing
    // tends to find it, a quarter short.
    QTest::addColumn<double>("lagLearned");
    QTest::addColumn<double>("sigma"); // the noise of each axis, counts of a 300 field
    QTest::newRow("the bench robot") << 5.0 << 150.0 << 2.0 << 0.1 << 1.0 << 3.0;
    QTest::newRow("laggy, wide dead band") << 5.0 << 300.0 << 4.0 << 0.1 << 1.0 << 3.0;
    QTest::newRow("laggy, wide dead band, \"Rate\" 250")
        << 5.0 << 300.0 << 4.0 << 0.25 << 1.0 << 3.0;
    QTest::newRow("very laggy, dead band 6") << 5.0 << 400.0 << 6.0 << 0.1 << 1.0 << 3.0;
    QTest::newRow("the bench robot, \"Rate\" 20") << 5.0 << 150.0 << 2.0 << 0.02 << 1.0 << 3.0;
    QTest::newRow("fast, \"Rate\" 20") << 15.0 << 150.0 << 2.0 << 0.02 << 1.0 << 3.0;
    QTest::newRow("fast") << 15.0 << 150.0 << 2.0 << 0.1 << 1.0 << 3.0;
    QTest::newRow("quick, no dead band") << 5.0 << 50.0 << 0.0 << 0.1 << 1.0 << 3.0;
    QTest::newRow("the bench robot, lag learned short")
        << 5.0 << 150.0 << 2.0 << 0.1 << 0.75 << 3.0;
    QTest::newRow("fast, \"Rate\" 250") << 15.0 << 150.0 << 2.0 << 0.25 << 1.0 << 3.0;
    QTest::newRow("noisy") << 5.0 << 150.0 << 2.0 << 0.1 << 1.0 << 8.0;
    QTest::newRow("the bench robot, \"Rate\" 250") << 5.0 << 150.0 << 2.0 << 0.25 << 1.0 << 3.0;
}

// The turn's goals on robots of every kind: 12 seeded targets 10°-180° away, the true error
// median within 1°, the worst within 2.5°, never more than 2° past the target, each settled
// within 1.5 x the turn's time at the top turn speed + 3 x the lag + 0.5 s.
void TestLearnedSteering::turnsMeetTheirGoals() {
    QFETCH(double, rate);
    QFETCH(double, lagMs);
    QFETCH(double, band);
    QFETCH(double, scan);
    QFETCH(double, lagLearned);
    QFETCH(double, sigma);
    ModelSettings model = robot(rate, lagMs, band);
    model.noiseSigma = sigma;
    RobotLoop loop(model, scan);
    LearnedRobot learned = learn(loop);
    QVERIFY(learned.ratePerUnit > 0);
    learned.lagSeconds *= lagLearned;
    TurnSettings settings = learnedTurnSettings(learned);
    settings.scanSeconds = scan; // as the steering has it from "Rate"
    const DriveLimits limits;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> away(10, 180);
    std::bernoulli_distribution right(0.5);
    std::vector<double> errors;
    double worstOvershoot = 0, worstSettle = 0, worstRate = 0;
    for (int i = 0; i < 12; ++i) {
        loop.settle(0.3);
        const double distance = away(rng);
        const int sign = right(rng) ? 1 : -1;
        const double target = wrap360(loop.model.heading() + sign * distance);
        TurnToHeading turn(target, limits, settings);
        loop.ticks.clear();
        const double from = loop.t;
        QVERIFY2(loop.run(turn, 30), qPrintable(turn.stateText()));
        const double seconds = loop.t - from;
        settings.coastScale = turn.coastScale(); // as the steering carries it on
        // What it measured of the rate while turning stays near the truth (a window across a
        // change of speed took the turn at one speed for the next's).
        worstRate = std::max(worstRate, std::abs(turn.ratePerSpeed() / (2 * rate) - 1));
        loop.settle(0.6);
        errors.push_back(std::abs(wrap180(loop.model.heading() - target)));
        for (const RobotLoop::Tick &k : loop.ticks)
            worstOvershoot = std::max(worstOvershoot, sign * wrap180(k.truth - target));
        const double limit =
            1.5 * distance / (rate * 2 * limits.turnSpeed) + 3 * lagMs / 1000 + 0.5;
        worstSettle = std::max(worstSettle, seconds / limit);
    }
    std::sort(errors.begin(), errors.end());
    const double median = (errors[5] + errors[6]) / 2;
    const QString figures =
        QStringLiteral("median %1 worst %2 overshoot %3 settle %4 x limit, rate off %5%")
            .arg(median)
            .arg(errors.back())
            .arg(worstOvershoot)
            .arg(worstSettle)
            .arg(worstRate * 100);
    qInfo("%s", qPrintable(figures));
    QVERIFY2(median <= 1.0, qPrintable(figures));
    QVERIFY2(errors.back() <= 2.5, qPrintable(figures));
    QVERIFY2(worstOvershoot <= 2.0, qPrintable(figures));
    QVERIFY2(worstSettle <= 1.0, qPrintable(figures));
    QVERIFY2(worstRate <= 0.1, qPrintable(figures));
}

// A robot that turns 120°/s read four times a second: its smallest push turns it further
// than it is off. The turn does not hunt to and fro; it ends, in time, and says so when it
// stands outside the tolerance.
void TestLearnedSteering::saysWhenItCannotStopNearer() {
    RobotLoop loop(robot(15, 150, 2), 0.25);
    const LearnedRobot learned = learn(loop);
    QVERIFY(learned.ratePerUnit > 0);
    const TurnSettings settings = learnedTurnSettings(learned);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> away(10, 180);
    int outside = 0;
    for (int i = 0; i < 12; ++i) {
        loop.settle(0.3);
        const double distance = away(rng);
        const double target = wrap360(loop.model.heading() + (i % 2 ? distance : -distance));
        TurnToHeading turn(target, DriveLimits{}, settings);
        const double from = loop.t;
        QVERIFY2(loop.run(turn, 30), qPrintable(turn.stateText()));
        // Hunting took up to 18 times the settle limit; at this rate up to twice is in time.
        QVERIFY2(loop.t - from <= 2 * (1.5 * distance / (15 * 2 * 4) + 3 * 0.15 + 0.5),
                 qPrintable(QString::number(loop.t - from)));
        loop.settle();
        if (std::abs(turn.error()) > 2) {
            ++outside;
            QVERIFY2(loop.outcome.contains(QLatin1String("the nearest it can stop")),
                     qPrintable(loop.outcome));
        }
        QVERIFY(std::abs(wrap180(loop.model.heading() - target)) <= 5);
    }
    qInfo("%d of 12 turns ended outside the tolerance, saying so", outside);
}

void TestLearnedSteering::pushesHarderWhenTheRobotDidNotMove() {
    // What was learned says speed 2 starts it, but the robot now needs 6 (a wider dead
    // band than when it was learned): the push goes up until it moves, and stays there.
    RobotLoop loop(robot(5, 150, 11));
    LearnedRobot stale;
    stale.ratePerUnit = 5;
    stale.startSpeed = 2;
    stale.startSeconds = 0.1;
    stale.deadBand = 2;
    stale.lagSeconds = 0.15;
    stale.noiseDegrees = 0.6;
    TurnToHeading turn(40, DriveLimits{}, learnedTurnSettings(stale));
    QVERIFY2(loop.run(turn, 20), qPrintable(turn.stateText()));
    QVERIFY2(loop.outcome.startsWith(QLatin1String("at ")), qPrintable(loop.outcome));
    QVERIFY2(turn.deadBandSpeed() >= 6, qPrintable(QString::number(turn.deadBandSpeed())));
    // Never beyond the speed panel's turn range, and above the turn speed only to start it.
    for (const RobotLoop::Tick &k : loop.ticks)
        QVERIFY(std::abs(k.order.left) <= DriveLimits{}.maxTurn);
    loop.settle();
    QVERIFY(std::abs(wrap180(loop.model.heading() - 40)) <= 3);
}

void TestLearnedSteering::saysWhenTheRobotCannotBeMoved() {
    RobotLoop loop(robot(0, 150, 2)); // the wheels turn, the robot does not
    LearnedRobot learned;
    learned.ratePerUnit = 5;
    learned.startSpeed = 2;
    learned.lagSeconds = 0.15;
    TurnToHeading turn(90, DriveLimits{}, learnedTurnSettings(learned));
    ModeStep last;
    QVERIFY(loop.run(turn, 30));
    QVERIFY2(loop.outcome.contains(QLatin1String("cannot be moved")), qPrintable(loop.outcome));
    QVERIFY2(loop.outcome.contains(QLatin1String("turn speed 10")), qPrintable(loop.outcome));
    QVERIFY(loop.ticks.back().t <= 15);
    // It pushed harder each time, up to the top of the range.
    int top = 0;
    for (const RobotLoop::Tick &k : loop.ticks)
        top = std::max(top, k.order.left);
    QCOMPARE(top, DriveLimits{}.maxTurn);
}

void TestLearnedSteering::holdLearnsTheWheelsBias_data() {
    QTest::addColumn<double>("bias");
    QTest::newRow("left wheel slow") << -15.0;
    QTest::newRow("left wheel fast") << 15.0;
}

// With the rate learned, the hold learns the wheels' bias: it ends near the wheels' true
// difference, and the heading drifts less than half as far as a plain proportional hold's.
void TestLearnedSteering::holdLearnsTheWheelsBias() {
    QFETCH(double, bias);
    ModelSettings settings = robot(5, 150, 2);
    settings.leftBiasPercent = bias;
    settings.startHeading = 100;
    const auto drift = [&settings](const HoldSettings &hold, double *learnedBias) {
        RobotLoop loop(settings);
        HeadingHold mode(true, 100.0, DriveLimits{}, hold);
        loop.run(mode, 10);
        double sum = 0;
        for (const RobotLoop::Tick &k : loop.ticks)
            sum += std::abs(wrap180(k.truth - 100));
        if (learnedBias)
            *learnedBias = mode.bias();
        return sum / loop.ticks.size();
    };
    HoldSettings plain;
    plain.ki = 0;
    HoldSettings learned;
    learned.ratePerUnit = 5;
    learned.lagSeconds = 0.15;
    double found = 0;
    const double withBias = drift(learned, &found);
    const double proportional = drift(plain, nullptr);
    QVERIFY2(withBias <= proportional / 2,
             qPrintable(QStringLiteral("%1 against %2").arg(withBias).arg(proportional)));
    // The left wheel at the move speed 10 runs bias% off: that difference, within a third.
    const double truth = 10 * bias / 100;
    QVERIFY2(std::abs(found - truth) <= std::abs(truth) / 3, qPrintable(QString::number(found)));
}

namespace {
// The worst true heading off the start over 10 s of "Go", over three seeds, readings every
// scan seconds. A hold that learns the bias starts as the program starts one from rest: at
// the mean of the last half second's readings, as sure as that mean.
// Over more seeds and a noisier sensor where asked (sigma: counts of a 300-count field), and
// how many of the holds moved the robot at all.
double holdWorst(double biasPercent, double rate, double lagMs, double band,
                 const HoldSettings &hold, double scan = 0.1, int seeds = 3, double sigma = 3,
                 int *moved = nullptr) {
    double sum = 0;
    if (moved)
        *moved = 0;
    for (std::uint32_t seed = 1; seed <= std::uint32_t(seeds); ++seed) {
        ModelSettings settings = robot(rate, lagMs, band, seed);
        settings.noiseSigma = sigma;
        settings.leftBiasPercent = biasPercent;
        settings.startHeading = 100;
        RobotLoop loop(settings, scan);
        HoldSettings h = hold;
        std::optional<double> target;
        if (h.ratePerUnit > 0) {
            double x = 0, y = 0;
            int n = 0;
            for (; n * scan < 0.5; ++n, loop.t += scan) {
                const double b = loop.read() * M_PI / 180;
                x += std::sin(b);
                y += std::cos(b);
            }
            target = wrap360(std::atan2(x, y) * 180 / M_PI);
            h.startSpread = h.noiseDegrees / std::sqrt(double(n));
        }
        HeadingHold mode(true, target, DriveLimits{}, h);
        loop.run(mode, 10);
        double worst = 0;
        for (const RobotLoop::Tick &k : loop.ticks)
            worst = std::max(worst, std::abs(wrap180(k.truth - 100)));
        sum += worst;
        if (moved && worst > 0.1)
            ++*moved;
    }
    return sum / seeds;
}

// As the steering sets it from what was learned, learning having found no bias (one under
// a few percent of the speed may still be there).
HoldSettings learnedHold(double rate, double lagMs, double sigma = 3) {
    HoldSettings hold;
    const double time = std::max(0.25, 1.5 * lagMs / 1000);
    hold.kp = 1 / (rate * time);
    hold.ki = 0;
    hold.ratePerUnit = rate;
    hold.lagSeconds = lagMs / 1000;
    hold.noiseDegrees = sigma / 300 * 180 / M_PI; // sigma counts of a 300-count field
    hold.biasSpread = 0.05 * DriveLimits{}.moveSpeed;
    return hold;
}

HoldSettings plainHold() {
    HoldSettings plain;
    plain.ki = 0;
    return plain;
}
} // namespace

void TestLearnedSteering::holdLeavesAStraightRobotAlone_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("lagMs");
    QTest::addColumn<double>("band");
    QTest::addColumn<double>("scan");
    QTest::newRow("the bench robot") << 5.0 << 150.0 << 2.0 << 0.1;
    QTest::newRow("very laggy") << 5.0 << 400.0 << 6.0 << 0.1;
    QTest::newRow("fast") << 15.0 << 150.0 << 2.0 << 0.1;
    // Many readings a second: the noise of each, taken for a bias, turned the robot.
    QTest::newRow("the bench robot, \"Rate\" 20") << 5.0 << 150.0 << 2.0 << 0.02;
    QTest::newRow("fast, \"Rate\" 20") << 15.0 << 150.0 << 2.0 << 0.02;
    // Few: one unit for one reading turns it 1.25 degrees.
    QTest::newRow("the bench robot, \"Rate\" 250") << 5.0 << 150.0 << 2.0 << 0.25;
    QTest::newRow("slow") << 2.0 << 150.0 << 2.0 << 0.1;
}

// Wheels that run even: the learned hold does not chase the heading's noise, and the robot
// strays well under the plain proportional hold's (which turns at every noisy reading past
// its rounding), and under half a degree.
void TestLearnedSteering::holdLeavesAStraightRobotAlone() {
    QFETCH(double, rate);
    QFETCH(double, lagMs);
    QFETCH(double, band);
    QFETCH(double, scan);
    const double ours = holdWorst(0, rate, lagMs, band, learnedHold(rate, lagMs), scan);
    const double plain = holdWorst(0, rate, lagMs, band, plainHold(), scan);
    const QString figures = QStringLiteral("%1 against %2").arg(ours).arg(plain);
    QVERIFY2(ours <= 0.3 * plain, qPrintable(figures));
    QVERIFY2(ours <= 0.5, qPrintable(figures));
}

void TestLearnedSteering::holdRarelyTakesNoiseForAnError_data() {
    QTest::addColumn<double>("scan");
    QTest::addColumn<double>("sigma");
    QTest::newRow("the bench robot, \"Rate\" 250") << 0.25 << 3.0;
    QTest::newRow("noisy") << 0.1 << 8.0;
    QTest::newRow("noisy, \"Rate\" 250") << 0.25 << 8.0;
}

// Tested at every reading, the estimate's noise must seldom pass for an error: of 40 holds
// of a straight robot, at most one makes a correction (each one unit for a reading, 1.25
// degrees at four readings a second). Tested at three standard deviations, two to three did.
void TestLearnedSteering::holdRarelyTakesNoiseForAnError() {
    QFETCH(double, scan);
    QFETCH(double, sigma);
    int moved = 0;
    holdWorst(0, 5, 150, 2, learnedHold(5, 150, sigma), scan, 40, sigma, &moved);
    QVERIFY2(moved <= 1, qPrintable(QStringLiteral("%1 of 40 holds moved the robot").arg(moved)));
}

void TestLearnedSteering::holdStartsFromTheBiasLearnedBefore_data() {
    QTest::addColumn<double>("bias");
    QTest::addColumn<double>("spread"); // how sure the bias it starts from is, in units
    QTest::addColumn<double>("scan");
    // As learning measures it (the left wheel 15% off at the move speed 10 is 1.5 units: 1
    // and 2 in turn, not 2 each time).
    QTest::newRow("left wheel slow") << -15.0 << 0.25 << 0.1;
    QTest::newRow("left wheel fast") << 15.0 << 0.25 << 0.1;
    QTest::newRow("left wheel slow, \"Rate\" 20") << -15.0 << 0.25 << 0.02;
    // Too small for learning to tell; a hold before learned it.
    QTest::newRow("left wheel 5% fast") << 5.0 << 0.1 << 0.1;
}

// A hold of a robot whose left wheel runs off starts from the bias learned before (by
// learning or by a hold): the heading then strays far less than
// under a plain proportional hold, and within three quarters of a degree.
void TestLearnedSteering::holdStartsFromTheBiasLearnedBefore() {
    QFETCH(double, bias);
    QFETCH(double, spread);
    QFETCH(double, scan);
    HoldSettings hold = learnedHold(5, 150);
    hold.bias = 10 * bias / 100; // at the move speed 10
    hold.biasSpread = spread;
    const double ours = holdWorst(bias, 5, 150, 2, hold, scan);
    const double plain = holdWorst(bias, 5, 150, 2, plainHold(), scan);
    const QString figures = QStringLiteral("%1 against %2").arg(ours).arg(plain);
    QVERIFY2(ours <= 0.3 * plain, qPrintable(figures));
    QVERIFY2(ours <= 0.75, qPrintable(figures));
}

void TestLearnedSteering::calibrationKeepsTheMotorsOut_data() {
    QTest::addColumn<bool>("learnFirst");
    QTest::newRow("learned: the motors' field taken out") << true;
    QTest::newRow("not learned: the motors' field in the offsets") << false;
}

// Calibrating by turning a robot whose motors add 6,2 counts a unit of wheel speed: with the
// robot learned first, the offsets are the sensor's, within 1% of the field.
void TestLearnedSteering::calibrationKeepsTheMotorsOut() {
    QFETCH(bool, learnFirst);
    ModelSettings settings = robot(5, 150, 2);
    settings.motorFieldX = 6;
    settings.motorFieldY = 2;
    settings.softScaleX = 1.2;
    settings.softScaleY = 0.8;
    settings.softAngle = 30;
    RobotLoop loop(settings);
    std::optional<MotorShift> shift;
    if (learnFirst) {
        const LearnedRobot l = learn(loop);
        shift.emplace(MotorField{{l.motorForwardX, l.motorForwardY}, {l.motorBackX, l.motorBackY}},
                      l.lagSeconds);
    }
    calib::CalibrationSamples samples;
    CalibrationTurnSettings turn;
    turn.scanSeconds = loop.scan;
    TurnCalibration mode(DriveLimits{}, turn,
                         [&samples] { return calib::analyse(samples.points()); });
    bool finished = false;
    for (const double end = loop.t + 70; loop.t < end && !finished; loop.t += loop.scan) {
        loop.read();
        const double bearing = VectorBearing(loop.rawX, loop.rawY);
        const Field motors = shift ? shift->at(loop.t) : Field{};
        samples.addReading(float(loop.rawX - motors.x), float(loop.rawY - motors.y), bearing);
        const ModeStep step = mode.step(bearing, loop.t);
        finished = step.finished;
        const DriveOrder order = finished ? DriveOrder{} : step.order;
        if (shift)
            shift->ordered(order, loop.t + RobotLoop::kExchangeSeconds);
        loop.model.setWheels(order.left, order.right, loop.t + RobotLoop::kExchangeSeconds);
    }
    QVERIFY(mode.succeeded());
    // Its steady stretch tells the true turn rate, though the bearing it turned by was not
    // corrected: within 7% (a learned rate read off that bearing can be 30% off).
    const std::optional<double> steady = mode.ratePerSpeed();
    QVERIFY(steady);
    const double trueRate = 2 * settings.turnRate;
    QVERIFY2(std::abs(*steady - trueRate) <= 0.07 * trueRate,
             qPrintable(QStringLiteral("%1 for %2").arg(*steady).arg(trueRate)));
    const calib::Report r = calib::analyse(samples.points());
    QVERIFY(r.ellipse);
    const double off =
        std::hypot(r.ellipse->centre.x - settings.offsetX, r.ellipse->centre.y - settings.offsetY) /
        settings.fieldCounts;
    if (learnFirst)
        QVERIFY2(off <= 0.01, qPrintable(QString::number(off * 100) + "% of the field"));
    else
        QVERIFY2(off > 0.02, qPrintable(QString::number(off * 100) + "% of the field"));
}

QTEST_GUILESS_MAIN(TestLearnedSteering)
#include "test_learned_steering.moc"
