/*
 * Runs tables of angles and x/y vectors through the wrap and bearing functions, checking each
 * result's value and its half-open range. Qt Test fills a table from the _data slot, then runs the
 * slot of the same name once per row. The last slot has no table: it sweeps angles to compare the
 * two wraps and checks the unit conversions.
 */
#include "angles.h"

#include <QTest>
#include <cmath>
#include <limits>

// One answer at every edge: half a turn is -180 however it is reached, a bearing never reads
// 360, and the steering and the calibration cannot disagree on either.
class TestAngles : public QObject {
    Q_OBJECT
private slots:
    void wrapped_data();
    void wrapped();
    void bearing_data();
    void bearing();
    void wrapsAreConsistent();
};

void TestAngles::wrapped_data() {
    QTest::addColumn<double>("in");
    QTest::addColumn<double>("to180");
    QTest::addColumn<double>("to360");
    QTest::newRow("zero") << 0.0 << 0.0 << 0.0;
    QTest::newRow("small") << 10.0 << 10.0 << 10.0;
    QTest::newRow("half a turn") << 180.0 << -180.0 << 180.0;
    QTest::newRow("minus half a turn") << -180.0 << -180.0 << 180.0;
    QTest::newRow("just under half") << 179.999 << 179.999 << 179.999;
    QTest::newRow("past half a turn") << 190.0 << -170.0 << 190.0;
    QTest::newRow("below minus half") << -190.0 << 170.0 << 170.0;
    QTest::newRow("a whole turn") << 360.0 << 0.0 << 0.0;
    QTest::newRow("minus a whole turn") << -360.0 << 0.0 << 0.0;
    QTest::newRow("full turns") << 725.0 << 5.0 << 5.0;
    // Adding 360 to -1e-20 rounds to exactly 360.0 in a double, so wrap360 has to give 0 here.
    QTest::newRow("tiny negative") << -1e-20 << -1e-20 << 0.0;
    QTest::newRow("many turns back") << -3590.0 << 10.0 << 10.0;
}

void TestAngles::wrapped() {
    QFETCH(double, in);
    QFETCH(double, to180);
    QFETCH(double, to360);
    // QCOMPARE's tolerance on doubles is relative and vanishes at 0; the added 1000 makes it about
    // 1e-9 degrees.
    QCOMPARE(angles::wrap180(in) + 1000, to180 + 1000);
    QCOMPARE(angles::wrap360(in) + 1000, to360 + 1000);
    QVERIFY(angles::wrap360(in) < 360.0);
    QVERIFY(angles::wrap180(in) >= -180.0 && angles::wrap180(in) < 180.0);
}

void TestAngles::bearing_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("bearing");
    QTest::newRow("north") << 0.0 << 1.0 << 0.0;
    QTest::newRow("east") << 1.0 << 0.0 << 90.0;
    QTest::newRow("south") << 0.0 << -1.0 << 180.0;
    QTest::newRow("west") << -1.0 << 0.0 << 270.0;
    QTest::newRow("north-east") << 1.0 << 1.0 << 45.0;
    QTest::newRow("zero vector") << 0.0 << 0.0 << 0.0;
    QTest::newRow("just west of north") << -1e-300 << 1.0 << 0.0;
    QTest::newRow("nearly west") << -1.0 << 1e-5 << 270.0 + angles::radToDeg(1e-5);
}

void TestAngles::bearing() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, bearing);
    const double b = angles::bearingOf(x, y);
    // Wrapping the difference lets 359.9999999999 pass for an expected 0, as the two are only
    // 1e-10 apart.
    QVERIFY2(std::abs(angles::wrap180(b - bearing)) < 1e-9,
             qPrintable(QString::number(b, 'g', 17)));
    // A bearing of 360 would pass the wrapped comparison with 0, so the range is checked
    // separately.
    QVERIFY(b >= 0 && b < 360);
}

void TestAngles::wrapsAreConsistent() {
    // Across many turns both ways the two wraps name the same direction.
    for (double a = -1080; a <= 1080; a += 7.25) {
        // If one path gave 0 and the other 360, d would be a whole turn and fail.
        const double d = angles::wrap360(angles::wrap180(a)) - angles::wrap360(a);
        QCOMPARE(d + 1, 1.0);
    }
    QCOMPARE(angles::degToRad(180.0), angles::kPi);
    QCOMPARE(angles::radToDeg(angles::kPi / 2), 90.0);
}

QTEST_APPLESS_MAIN(TestAngles)
#include "test_angles.moc"
