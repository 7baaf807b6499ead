/*
 * Checks the robot model against hand-worked numbers, without a serial line or a real clock: the
 * tests pass in the times, so an elapsed second costs nothing. Driving tests set wheel speeds at
 * one time, move the model on to a later one and compare headings. Sensor tests turn a heading
 * into raw counts, either directly with sensorReading() or through a model's sense(). Two tests go
 * through RobotProtocol, whose commands act on the same model, so stopping and reading share one
 * heading. Wherever raw counts are checked, the host's axes are x = s2 and y = -s1.
 */
#include "robot_model.h"
#include "robot_protocol.h"
#include "sensor_reply.h"
#include "vector_math.h"

#include <QTest>
#include <cmath>

namespace {
// Only the noise is switched off; the other settings keep their defaults. The tests lean on these:
// offset (40, -25), a field of 300 counts and 5 degrees a second per unit of wheel difference.
// Changing a default therefore changes expected numbers below.
ModelSettings quietSettings() {
    ModelSettings s;
    s.noiseCounts = 0;
    return s;
}

// Smallest difference between two bearings, in degrees.
double angleBetween(double a, double b) {
    // Two bearings on either side of north must come out close: 359.9 and 0.1 differ by 359.8, and
    // the smaller way round is 0.2.
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}
} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name without the ending, and the QFETCH names and types there must match the columns.
class TestSimModel : public QObject {
    Q_OBJECT
private slots:
    void driving_data();
    void driving();
    void headingIntegratesFromTheLastUpdate();
    void stopHoldsTheHeading();

    void correctedBearingFollowsHeading_data();
    void correctedBearingFollowsHeading();
    void rawVectorCarriesTheOffset();
    void clampsToInt16_data();
    void clampsToInt16();
    void headingTenthsWrap_data();
    void headingTenthsWrap();
    void noiseIsBoundedAndSeeded();
    void softIronScalesAlongItsAxes_data();
    void softIronScalesAlongItsAxes();
    void gaussianNoiseHasItsSigma();
    void hardToSteer_data();
    void hardToSteer();
    void turnLagIsFirstOrder();
    void motorFieldFollowsTheWheels();
    void protocolKeepsTheTruthOfEachRead();
};

// Each row gives the heading reached after the given seconds from heading 0. With a bias of 10
// percent, wheels 10, 10 act like 11, 10: 5 degrees a second, so 10 degrees in 2 s. Backwards they
// act like -11, -10 and end at -10, which is 350.
void TestSimModel::hardToSteer_data() {
    QTest::addColumn<double>("lagMs");
    QTest::addColumn<double>("deadBand");
    QTest::addColumn<double>("bias");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("heading");

    // 5 deg/s per unit of (left - right).
    QTest::newRow("below the dead band nothing turns") << 0.0 << 2.0 << 0.0 << 1 << 0 << 2.0 << 0.0;
    // The wheel difference is 2, equal to the band, so the limit itself already turns: 5 * 2 * 2 s
    // = 20 degrees. The last dead band row has a difference of only 1 but both wheels moving, and
    // still turns.
    QTest::newRow("at the dead band it turns") << 0.0 << 2.0 << 0.0 << 1 << -1 << 2.0 << 20.0;
    QTest::newRow("rolling, a small difference turns")
        << 0.0 << 2.0 << 0.0 << 11 << 10 << 2.0 << 10.0;
    QTest::newRow("bias makes go drift clockwise") << 0.0 << 0.0 << 10.0 << 10 << 10 << 2.0 << 10.0;
    QTest::newRow("bias makes back drift anticlockwise")
        << 0.0 << 0.0 << 10.0 << -10 << -10 << 2.0 << 350.0;
    // 40 deg/s after the wheels have come up to speed: the lag loses 40 * 0.15 = 6 degrees.
    QTest::newRow("lag loses one time constant of the turn")
        << 150.0 << 0.0 << 0.0 << 4 << -4 << 3.0 << 114.0;
}

void TestSimModel::hardToSteer() {
    QFETCH(double, lagMs);
    QFETCH(double, deadBand);
    QFETCH(double, bias);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(double, seconds);
    QFETCH(double, heading);
    ModelSettings settings = quietSettings();
    settings.turnLagMs = lagMs;
    settings.deadBand = deadBand;
    settings.leftBiasPercent = bias;
    RobotModel model(settings);
    // Starting the clock at 10 s shows that only the time since the wheels were set counts.
    model.setWheels(left, right, 10.0);
    // Many small updates and one large one must agree.
    for (int i = 1; i <= 100; ++i)
        model.advanceTo(10.0 + seconds * i / 100);
    QVERIFY2(
        angleBetween(model.heading(), heading) < 0.05,
        qPrintable(QStringLiteral("heading %1, expected %2").arg(model.heading()).arg(heading)));
    // A second model covers the same time in one step. With the 150 ms lag that step spans twenty
    // time constants, so a plain "rate times step" update would miss the 6 degrees lost and
    // disagree with the stepped model.
    RobotModel once(settings);
    once.setWheels(left, right, 10.0);
    once.advanceTo(10.0 + seconds);
    QVERIFY(angleBetween(once.heading(), model.heading()) < 0.01);
}

void TestSimModel::turnLagIsFirstOrder() {
    ModelSettings settings = quietSettings();
    settings.turnLagMs = 200;
    RobotModel model(settings);
    // The right wheel is told 0 throughout, so the lag must leave it at exactly 0 while the left
    // one rises and falls.
    model.setWheels(10, 0, 0.0);
    model.advanceTo(0.2);
    // One time constant: 1 - 1/e of the way.
    QVERIFY(std::abs(model.leftActual() - 10 * (1 - std::exp(-1.0))) < 1e-6);
    // Stopping goes through the lag too: the left wheel has reached about 6.32 and decays from
    // there, not from the commanded 10, to about 2.33 after another time constant.
    model.stop(0.2);
    model.advanceTo(0.4);
    QVERIFY(std::abs(model.leftActual() - 10 * (1 - std::exp(-1.0)) * std::exp(-1.0)) < 1e-6);
    QCOMPARE(model.rightActual(), 0.0);
}

// The motors' own field adds to the sensor counts in proportion to wheel speed, and running
// backwards must not flip its sign.
void TestSimModel::motorFieldFollowsTheWheels() {
    ModelSettings settings = quietSettings();
    settings.motorFieldX = 2;
    settings.motorFieldY = -1;
    RobotModel model(settings);
    const SensorSample still = model.sense(0.0);
    QCOMPARE(int(still.s2), 40); // heading 0: offset only on x
    // Mean wheel speed 10 either way: x grows by 20 and y by -10 (s1 = -y grows by 10).
    for (const int speed : {10, -10}) {
        // The reading is taken at the same instant as the command, so without lag the wheels count
        // as up to speed at once.
        model.setWheels(speed, speed, 1.0);
        const SensorSample moving = model.sense(1.0);
        QCOMPARE(int(moving.s2), 60);
        QCOMPARE(int(moving.s1), int(still.s1) + 10);
    }
}

// The true heading is stored only by a sensor read, not by a drive command, and taking it empties
// the store. Wheels 3, -3 turn at 30 degrees a second, so the read at 1 s holds 30.
void TestSimModel::protocolKeepsTheTruthOfEachRead() {
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, false);
    protocol.handle("=3,-3", 0.0);
    QVERIFY(!protocol.takeTrueHeading().has_value());
    protocol.handle("[iC0?6]", 1.0);
    const std::optional<double> truth = protocol.takeTrueHeading();
    QVERIFY(truth.has_value());
    QCOMPARE(*truth, 30.0);
    QVERIFY(!protocol.takeTrueHeading().has_value()); // once per read
}

void TestSimModel::driving_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("heading");

    // Default rate: 5 degrees a second per unit of (left - right).
    QTest::newRow("right turns clockwise") << 4 << -4 << 0.5 << 20.0;
    QTest::newRow("left turns anticlockwise") << -4 << 4 << 0.5 << 340.0;
    QTest::newRow("go keeps the heading") << 10 << 10 << 3.0 << 0.0;
    QTest::newRow("back keeps the heading") << -10 << -10 << 3.0 << 0.0;
    QTest::newRow("full turns wrap") << 4 << -4 << 10.0 << 40.0;
}

// The plain comparison, unlike angleBetween(), also demands that the model keeps its heading
// within one turn: 10 s at 40 degrees a second must read 40, not 400.
void TestSimModel::driving() {
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(double, seconds);
    QFETCH(double, heading);
    RobotModel model(quietSettings());
    model.setWheels(left, right, 100.0);
    model.advanceTo(100.0 + seconds);
    QCOMPARE(model.heading() + 1.0, heading + 1.0); // fuzzy compare near zero
}

void TestSimModel::headingIntegratesFromTheLastUpdate() {
    RobotModel model(quietSettings());
    model.setWheels(4, -4, 0.0);
    QCOMPARE(model.sense(1.0).headingTenths, 400);
    QCOMPARE(model.sense(2.0).headingTenths, 800);
    model.advanceTo(1.5); // a clock that went backwards changes nothing
    // Asking for 2 s again also proves that the step back did not rewind the last update time. Had
    // it done so, the half second from 1.5 would be counted twice and give 1000.
    QCOMPARE(model.sense(2.0).headingTenths, 800);
}

void TestSimModel::stopHoldsTheHeading() {
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, false);
    protocol.handle("=4,-4", 0.0);
    protocol.handle("s", 1.0);
    // The reply comes framed as "<...>", and the decoder takes the body alone, so the first and
    // last characters are cut off.
    const auto fields =
        decodeSensorReply(QString::fromLatin1(protocol.handle("[iC0?6]", 3.0)).mid(1).chopped(1));
    QVERIFY(fields.has_value());
    // One second of turning at 40 degrees a second, then two seconds standing still: 40.0 degrees,
    // not 120.
    QCOMPARE(fields->headingTenths, 400);
    QCOMPARE(model.leftWheel(), 0);
    QCOMPARE(model.rightWheel(), 0);
}

void TestSimModel::correctedBearingFollowsHeading_data() {
    QTest::addColumn<double>("heading");
    for (const double h : {0.0, 0.3, 45.0, 90.0, 135.0, 180.0, 225.0, 270.0, 315.0, 359.9})
        QTest::newRow(qPrintable(QString::number(h))) << h;
}

void TestSimModel::correctedBearingFollowsHeading() {
    QFETCH(double, heading);
    const ModelSettings settings = quietSettings();
    const SensorSample sample = sensorReading(heading, settings);

    // The host's axis mapping, then its offsets set to cancel the hard-iron offset.
    const float rawX = sample.s2;
    const float rawY = -float(sample.s1);
    const float adjX = rawX - float(settings.offsetX);
    const float adjY = rawY - float(settings.offsetY);
    const double bearing = VectorBearing(adjX, adjY);
    // One count at 300 counts is about 0.2 degrees.
    QVERIFY2(angleBetween(bearing, heading) < 0.5,
             qPrintable(QStringLiteral("bearing %1 for heading %2").arg(bearing).arg(heading)));
    QCOMPARE(sample.headingTenths, int(std::lround(heading * 10)) % 3600);
}

void TestSimModel::rawVectorCarriesTheOffset() {
    const SensorSample sample = sensorReading(0.0, quietSettings());
    // Field along +y (300) plus offset (40, -25), with x = s2 and y = -s1.
    QCOMPARE(int(sample.s2), 40);
    QCOMPARE(int(sample.s1), -275);
}

// The offset is added before the clamp. At heading 90, x is 32767 + 40 and is held at 32767. At
// heading 180, y is -32792, so s1 would be 32792 and is held as well.
void TestSimModel::clampsToInt16_data() {
    QTest::addColumn<double>("field");
    QTest::addColumn<double>("heading");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("s2");

    // Default offset (40, -25).
    QTest::newRow("x past the top") << 32767.0 << 90.0 << 25 << 32767;
    QTest::newRow("-y past the top") << 32767.0 << 180.0 << 32767 << 40;
    QTest::newRow("y past the top") << 40000.0 << 0.0 << -32768 << 40;
    QTest::newRow("x past the bottom") << 40000.0 << 270.0 << 25 << -32768;
}

void TestSimModel::clampsToInt16() {
    QFETCH(double, field);
    QFETCH(double, heading);
    QFETCH(int, s1);
    QFETCH(int, s2);
    ModelSettings settings = quietSettings();
    settings.fieldCounts = field;
    const SensorSample sample = sensorReading(heading, settings);
    QCOMPARE(int(sample.s1), s1);
    QCOMPARE(int(sample.s2), s2);

    // And the clamped values survive the wire.
    const auto fields = decodeSensorReply(QString::fromLatin1(encodeSensorBody(sample)));
    QVERIFY(fields.has_value());
    QCOMPARE(int(fields->s1), s1);
    QCOMPARE(int(fields->s2), s2);
}

// Wrapping has to follow the rounding: 359.96 gives 3600 tenths, which must be sent as 0.
void TestSimModel::headingTenthsWrap_data() {
    QTest::addColumn<double>("heading");
    QTest::addColumn<int>("tenths");
    QTest::newRow("just below 360 rounds to 0") << 359.96 << 0;
    QTest::newRow("negative wraps") << -10.0 << 3500;
    QTest::newRow("more than a turn") << 725.5 << 55;
    QTest::newRow("last tenth") << 359.9 << 3599;
}

void TestSimModel::headingTenthsWrap() {
    QFETCH(double, heading);
    QFETCH(int, tenths);
    QCOMPARE(sensorReading(heading, quietSettings()).headingTenths, tenths);
}

void TestSimModel::noiseIsBoundedAndSeeded() {
    ModelSettings settings;
    settings.noiseCounts = 2;
    settings.seed = 7;
    RobotModel a(settings);
    RobotModel b(settings);
    // Guards against a pass with no noise at all, which would satisfy both the bounds and the
    // comparison of the two equally seeded models.
    bool varied = false;
    for (int i = 0; i < 200; ++i) {
        const SensorSample sa = a.sense(0.0);
        const SensorSample sb = b.sense(0.0);
        QVERIFY(sa.s1 >= -277 && sa.s1 <= -273);
        QVERIFY(sa.s2 >= 38 && sa.s2 <= 42);
        QCOMPARE(sa.s1, sb.s1);
        QCOMPARE(sa.s2, sb.s2);
        varied = varied || sa.s1 != -275 || sa.s2 != 40;
    }
    QVERIFY(varied);
}

void TestSimModel::softIronScalesAlongItsAxes_data() {
    QTest::addColumn<double>("heading");
    QTest::addColumn<double>("x"); // field part of the host's x = s2, y = -s1
    QTest::addColumn<double>("y");
    // Scales 1.2 along the axis at 30 degrees from +x and 0.8 across it, field 300. The field
    // points along the axis at heading 60 (sin 60, cos 60 = cos 30, sin 30), across at 150.
    const double c = std::sqrt(3.0) / 2;
    QTest::newRow("along the axis") << 60.0 << 360 * c << 360 * 0.5;
    QTest::newRow("against the axis") << 240.0 << -360 * c << -360 * 0.5;
    QTest::newRow("across the axis") << 150.0 << 240 * 0.5 << -240 * c;
}

void TestSimModel::softIronScalesAlongItsAxes() {
    QFETCH(double, heading);
    QFETCH(double, x);
    QFETCH(double, y);
    ModelSettings s = quietSettings();
    // The offset is added after the scaling and is not stretched itself: along the axis x is 311.8
    // + 40, so s2 is 352, and y is 180 - 25, so s1 is -155.
    s.softScaleX = 1.2, s.softScaleY = 0.8, s.softAngle = 30;
    const SensorSample sample = sensorReading(heading, s);
    QCOMPARE(int(sample.s2), int(std::lround(x + s.offsetX)));
    QCOMPARE(int(sample.s1), int(std::lround(-(y + s.offsetY))));
}

// With 4000 samples the mean scatters by about 3 / sqrt(4000) = 0.05, so the limit of 0.2 is wide,
// and the fixed seed makes each run give the same result.
void TestSimModel::gaussianNoiseHasItsSigma() {
    ModelSettings settings = quietSettings();
    settings.noiseSigma = 3;
    settings.seed = 5;
    RobotModel model(settings);
    RobotModel again(settings);
    const int n = 4000;
    double sum = 0, squares = 0;
    for (int i = 0; i < n; ++i) {
        const SensorSample a = model.sense(0.0);
        QCOMPARE(a.s2, again.sense(0.0).s2);
        const double d = a.s2 - 40.0;
        sum += d;
        squares += d * d;
    }
    const double mean = sum / n;
    const double sigma = std::sqrt(squares / n - mean * mean);
    QVERIFY2(std::abs(mean) < 0.2, qPrintable(QString::number(mean)));
    // Rounding to whole counts adds 1/12 to the variance.
    QVERIFY2(std::abs(sigma - std::sqrt(9 + 1.0 / 12)) < 0.15, qPrintable(QString::number(sigma)));
}

QTEST_GUILESS_MAIN(TestSimModel)
#include "test_sim_model.moc"
