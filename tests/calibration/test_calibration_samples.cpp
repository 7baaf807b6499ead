#include "calibration_samples.h"

#include <QtTest>

using calib::CalibrationSamples;
Q_DECLARE_METATYPE(std::vector<double>)

class TestCalibrationSamples : public QObject {
    Q_OBJECT
private slots:
    void historyAndRecent_data();
    void historyAndRecent();
    void ringKeepsTheLatest();
    void ringSkipsReadingsAtOneBearing_data();
    void ringSkipsReadingsAtOneBearing();
};

void TestCalibrationSamples::historyAndRecent_data() {
    QTest::addColumn<int>("degrees"); // history degrees holding an entry
    QTest::addColumn<int>("recent");
    QTest::addColumn<int>("points");

    QTest::newRow("empty") << 0 << 0 << 0;
    QTest::newRow("recent only") << 0 << 25 << 25;
    QTest::newRow("short history and recent") << 10 << 25 << 35;
    QTest::newRow("just short of a quarter turn") << 89 << 25 << 114;
    QTest::newRow("a quarter turn: history alone") << 90 << 25 << 90;
    QTest::newRow("full turn") << 360 << 360 << 360;
}

void TestCalibrationSamples::historyAndRecent() {
    QFETCH(int, degrees);
    QFETCH(int, recent);
    QFETCH(int, points);
    CalibrationSamples::DegreeTable xs{}, ys{}, counts{};
    for (int i = 0; i < degrees; ++i) {
        xs[i] = static_cast<std::int16_t>(i);
        ys[i] = static_cast<std::int16_t>(-i);
        counts[i] = 3;
    }
    // An entry with a vector but no count is not an entry.
    if (degrees < CalibrationSamples::kDegrees)
        xs[359] = 99;
    CalibrationSamples samples;
    for (int i = 0; i < recent; ++i)
        samples.addRecent(1000 + i, 2000 + i, 3.0 * i);
    const std::vector<calib::Point> got = samples.points(xs, ys, counts);
    QCOMPARE(int(got.size()), points);
    for (int i = 0; i < std::min(degrees, points); ++i) {
        QCOMPARE(got[i].x, double(i));
        QCOMPARE(got[i].y, double(-i));
    }
    if (points > degrees)
        QCOMPARE(got[degrees].x, 1000.0);
}

void TestCalibrationSamples::ringKeepsTheLatest() {
    CalibrationSamples samples;
    const int total = CalibrationSamples::kRecentCapacity + 40;
    for (int i = 0; i < total; ++i)
        samples.addRecent(i, 0, 5.0 * i);
    QCOMPARE(samples.recentCount(), int(CalibrationSamples::kRecentCapacity));
    const CalibrationSamples::DegreeTable none{};
    const std::vector<calib::Point> got = samples.points(none, none, none);
    QCOMPARE(int(got.size()), int(CalibrationSamples::kRecentCapacity));
    QCOMPARE(got.front().x, 40.0);
    QCOMPARE(got.back().x, double(total - 1));
    samples.clearRecent();
    QVERIFY(samples.points(none, none, none).empty());
}

void TestCalibrationSamples::ringSkipsReadingsAtOneBearing_data() {
    QTest::addColumn<std::vector<double>>("bearings");
    QTest::addColumn<int>("kept");
    QTest::newRow("standing still") << std::vector<double>(50, 120.0) << 1;
    QTest::newRow("noise of a degree") << std::vector<double>{120, 121, 119.5, 120.8, 119} << 1;
    QTest::newRow("turning slowly") << std::vector<double>{10, 11, 12, 13, 14, 15, 16} << 4;
    QTest::newRow("across north") << std::vector<double>{359, 0.5, 1.5, 357, 356} << 3;
}

void TestCalibrationSamples::ringSkipsReadingsAtOneBearing() {
    QFETCH(std::vector<double>, bearings);
    QFETCH(int, kept);
    CalibrationSamples samples;
    for (const double b : bearings)
        samples.addRecent(b, 1, b);
    QCOMPARE(samples.recentCount(), kept);
}

QTEST_GUILESS_MAIN(TestCalibrationSamples)
#include "test_calibration_samples.moc"
