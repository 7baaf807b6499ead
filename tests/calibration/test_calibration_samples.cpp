/*
 * Feeds made-up readings into CalibrationSamples and checks what its two stores hand back: one
 * mean for each bearing degree, and a ring of recent readings spaced by bearing. Each test goes in
 * through addReading(x, y, bearing) and looks through degreeCount(), recentCount() and points().
 * points() lists the degree means first and adds the ring only below 90 filled degrees, so
 * ringKeepsTheLatest clears the degrees to see the ring alone.
 */
#include "calibration_samples.h"

#include <QtTest>

using calib::CalibrationSamples;
Q_DECLARE_METATYPE(std::vector<double>)

class TestCalibrationSamples : public QObject {
    Q_OBJECT
private slots:
    void degreesAndRecent_data();
    void degreesAndRecent();
    void degreeHoldsTheMean_data();
    void degreeHoldsTheMean();
    void clearingTheDegreesKeepsTheRing();
    void ringKeepsTheLatest();
    void ringSkipsReadingsAtOneBearing_data();
    void ringSkipsReadingsAtOneBearing();
};

void TestCalibrationSamples::degreesAndRecent_data() {
    QTest::addColumn<int>("degrees"); // readings one degree apart from 0
    QTest::addColumn<int>("points");
    // Every third reading also goes into the ring (it moves on by 2 degrees).
    QTest::newRow("none") << 0 << 0;
    // Readings at 0 to 9 fill ten degrees; 0, 2, 4, 6 and 8 also enter the ring, so 10 + 5 = 15
    // points.
    QTest::newRow("ten degrees: the ring as well") << 10 << 15;
    QTest::newRow("just short of a quarter turn") << 89 << 89 + 45;
    QTest::newRow("a quarter turn: the degrees alone") << 90 << 90;
    QTest::newRow("full turn") << 360 << 360;
}

void TestCalibrationSamples::degreesAndRecent() {
    QFETCH(int, degrees);
    QFETCH(int, points);
    CalibrationSamples samples;
    for (int i = 0; i < degrees; ++i)
        samples.addReading(i, -i, i);
    QCOMPARE(samples.degreeCount(), degrees);
    const std::vector<calib::Point> got = samples.points();
    QCOMPARE(int(got.size()), points);
    for (int i = 0; i < degrees; ++i) {
        QCOMPARE(got[i].x, double(i));
        QCOMPARE(got[i].y, double(-i));
    }
    if (points > degrees) // the ring, oldest first
        QCOMPARE(got[degrees + 1].x, 2.0);
}

void TestCalibrationSamples::degreeHoldsTheMean_data() {
    QTest::addColumn<std::vector<double>>("bearings");
    QTest::addColumn<int>("degree");
    // The history's degrees: rounded, ties to even, 359.5 and above in 359.
    QTest::newRow("one degree") << std::vector<double>{44.6, 45.0, 45.4} << 45;
    // 2.5 goes down to 2 and 1.5 up to 2, so all three readings share a degree; rounding halves up
    // would put 2.5 in 3.
    QTest::newRow("ties to even") << std::vector<double>{2.5, 1.5, 2.2} << 2;
    QTest::newRow("last degree") << std::vector<double>{359.2, 359.7, 359.99} << 359;
}

void TestCalibrationSamples::degreeHoldsTheMean() {
    QFETCH(std::vector<double>, bearings);
    QFETCH(int, degree);
    CalibrationSamples samples;
    const double xs[] = {10, 20, 60};
    for (std::size_t i = 0; i < bearings.size(); ++i)
        samples.addReading(xs[i], -2 * xs[i], bearings[i]);
    QCOMPARE(samples.degreeCount(), 1);
    // With one degree the ring is added too; the degree comes first.
    const calib::Point mean = samples.points().front();
    QCOMPARE(mean.x, 30.0);
    QCOMPARE(mean.y, -60.0);
    // A reading one degree on lands beside it, not in it.
    samples.addReading(0, 0, degree + 1);
    // For 359 the added bearing is 360, which fills no new degree, so the count stays at 1.
    QCOMPARE(samples.degreeCount(), degree == 359 ? 1 : 2);
}

void TestCalibrationSamples::clearingTheDegreesKeepsTheRing() {
    CalibrationSamples samples;
    for (int i = 0; i < 360; ++i)
        samples.addReading(i, 0, i);
    samples.clearDegrees();
    QCOMPARE(samples.degreeCount(), 0);
    QCOMPARE(int(samples.points().size()), samples.recentCount());
    // Bearings 0, 2, ... 358 were 2 degrees apart: 180 of the 360 readings.
    QCOMPARE(samples.recentCount(), 180);
}

void TestCalibrationSamples::ringKeepsTheLatest() {
    CalibrationSamples samples;
    const int total = CalibrationSamples::kRecentCapacity + 40;
    // Steps of 5 degrees exceed the ring's spacing, so every reading enters it, and the 40 surplus
    // ones push out readings 0 to 39.
    for (int i = 0; i < total; ++i)
        samples.addReading(i, 0, std::fmod(5.0 * i, 360));
    QCOMPARE(samples.recentCount(), int(CalibrationSamples::kRecentCapacity));
    samples.clearDegrees();
    const std::vector<calib::Point> got = samples.points();
    QCOMPARE(int(got.size()), int(CalibrationSamples::kRecentCapacity));
    QCOMPARE(got.front().x, 40.0);
    QCOMPARE(got.back().x, double(total - 1));
    samples.clearRecent();
    QVERIFY(samples.points().empty());
}

void TestCalibrationSamples::ringSkipsReadingsAtOneBearing_data() {
    QTest::addColumn<std::vector<double>>("bearings");
    QTest::addColumn<int>("kept");
    QTest::newRow("standing still") << std::vector<double>(50, 120.0) << 1;
    QTest::newRow("noise of a degree") << std::vector<double>{120, 121, 119.5, 120.8, 119} << 1;
    QTest::newRow("turning slowly") << std::vector<double>{10, 11, 12, 13, 14, 15, 16} << 4;
    // The gap is measured from the last kept bearing, the short way round: 0.5 is 1.5 from 359 and
    // skipped, 1.5 is 2.5 away and kept, 357 is 4.5 away and kept, 356 is 1 away and skipped.
    QTest::newRow("across north") << std::vector<double>{359, 0.5, 1.5, 357, 356} << 3;
}

void TestCalibrationSamples::ringSkipsReadingsAtOneBearing() {
    QFETCH(std::vector<double>, bearings);
    QFETCH(int, kept);
    CalibrationSamples samples;
    for (const double b : bearings)
        samples.addReading(b, 1, b);
    QCOMPARE(samples.recentCount(), kept);
}

QTEST_GUILESS_MAIN(TestCalibrationSamples)
#include "test_calibration_samples.moc"
