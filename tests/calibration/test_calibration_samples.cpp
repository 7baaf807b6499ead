#include "calibration_samples.h"

#include <QtTest>

using calib::CalibrationSamples;

class TestCalibrationSamples : public QObject {
    Q_OBJECT
private slots:
    void historyAndRecent_data();
    void historyAndRecent();
    void ringKeepsTheLatest();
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
        samples.addRecent(1000 + i, 2000 + i);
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
        samples.addRecent(i, 0);
    QCOMPARE(samples.recentCount(), int(CalibrationSamples::kRecentCapacity));
    const CalibrationSamples::DegreeTable none{};
    const std::vector<calib::Point> got = samples.points(none, none, none);
    QCOMPARE(int(got.size()), int(CalibrationSamples::kRecentCapacity));
    QCOMPARE(got.front().x, 40.0);
    QCOMPARE(got.back().x, double(total - 1));
    samples.clearRecent();
    QVERIFY(samples.points(none, none, none).empty());
}

QTEST_GUILESS_MAIN(TestCalibrationSamples)
#include "test_calibration_samples.moc"
