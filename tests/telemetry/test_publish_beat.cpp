#include "publish_beat.h"

#include <QTest>
#include <random>

namespace {
constexpr qint64 kMs = 1000 * 1000;
}

// The beat readings are published on: every scan at the rate itself however it jitters,
// scans faster than the rate thinned to it, no burst after a pause.
class TestPublishBeat : public QObject {
    Q_OBJECT
private slots:
    void scansAtTheRateAreAllPublished_data();
    void scansAtTheRateAreAllPublished();
    void fasterScansAreThinnedToTheRate_data();
    void fasterScansAreThinnedToTheRate();
    void noBurstAfterAPause();
};

void TestPublishBeat::scansAtTheRateAreAllPublished_data() {
    QTest::addColumn<int>("jitterUs"); // each scan up to this much early or late
    QTest::newRow("exact") << 0;
    QTest::newRow("0.5 ms") << 500;
    QTest::newRow("2 ms") << 2000;
    QTest::newRow("10 ms") << 10000;
}

void TestPublishBeat::scansAtTheRateAreAllPublished() {
    // "Rate" 100 and the default 10 a second: a late scan makes the next one early.
    QFETCH(int, jitterUs);
    PublishBeat beat(100 * kMs);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-jitterUs, jitterUs);
    int published = 0;
    const int scans = 2000;
    for (int i = 0; i < scans; ++i)
        published += beat.take(i * 100 * kMs + qint64(jitter(random)) * 1000) ? 1 : 0;
    QCOMPARE(published, scans);
}

void TestPublishBeat::fasterScansAreThinnedToTheRate_data() {
    QTest::addColumn<int>("periodMs");
    QTest::addColumn<int>("rateIntervalMs");
    QTest::newRow("Rate 50, 10 a second") << 50 << 100;
    QTest::newRow("Rate 1, 10 a second") << 1 << 100;
    QTest::newRow("Rate 20, 1 a second") << 20 << 1000;
    QTest::newRow("Rate 30, 10 a second") << 30 << 100;
}

void TestPublishBeat::fasterScansAreThinnedToTheRate() {
    QFETCH(int, periodMs);
    QFETCH(int, rateIntervalMs);
    PublishBeat beat(rateIntervalMs * kMs);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> jitter(-300, 300);
    const qint64 durationMs = 60000;
    int published = 0;
    for (qint64 t = 0; t < durationMs; t += periodMs)
        published += beat.take(t * kMs + jitter(random) * 1000) ? 1 : 0;
    // At most the rate, and no less than the scans allow within one beat's slack.
    const int most = static_cast<int>(durationMs / rateIntervalMs) + 1;
    QVERIFY2(published <= most, qPrintable(QString::number(published)));
    QVERIFY2(published >= most * 0.7, qPrintable(QString::number(published)));
}

void TestPublishBeat::noBurstAfterAPause() {
    PublishBeat beat(100 * kMs);
    QVERIFY(beat.take(0));
    // Five seconds without readings, then scans every 10 ms: one at once, then one a beat (a
    // quarter beat early at most), not the fifty the pause would have saved up.
    int published = 0;
    for (qint64 t = 5000; t < 6000; t += 10)
        published += beat.take(t * kMs) ? 1 : 0;
    QVERIFY2(published >= 10 && published <= 11, qPrintable(QString::number(published)));
}

QTEST_APPLESS_MAIN(TestPublishBeat)
#include "test_publish_beat.moc"
