/*
 * Checks a pacer that runs a callback at once when no frame is under way and otherwise merges
 * requests into one show at the frame's end, which a gate can hold back further. Each pacing test
 * counts or timestamps callback runs. Checks made straight after a call see only what ran inside
 * it, because delayed shows need the event loop, which the tests turn with runEvents or qWaitFor.
 */
#include "frame_pacer.h"

#include "event_wait.h"

#include <QElapsedTimer>
#include <QtTest>
#include <cmath>

class TestFramePacer : public QObject {
    Q_OBJECT
private slots:
    void intervalForRefreshRate_data();
    void intervalForRefreshRate();
    void firstRequestShowsAtOnce();
    void requestsWithinAFrameShowOnceAtItsEnd();
    void closedGateHoldsTheFrameUntilOpened();
    void openingTheGateEarlyStillWaitsForTheFrame();
};

void TestFramePacer::intervalForRefreshRate_data() {
    QTest::addColumn<double>("hz");
    QTest::addColumn<int>("ms");
    // The expected interval is rounded down: 1000 / 60 is 16.67 and gives 16, 1000 / 144 is 6.94
    // and gives 6.
    QTest::newRow("60 Hz") << 60.0 << 16;
    QTest::newRow("144 Hz") << 144.0 << 6;
    QTest::newRow("30 Hz") << 30.0 << 33;
    QTest::newRow("1000 Hz") << 1000.0 << 1;
    // Zero and NaN yield no usable interval, so both must fall back to the 60 Hz value.
    QTest::newRow("unknown (0)") << 0.0 << 16;
    QTest::newRow("not a number") << std::nan("") << 16;
}

void TestFramePacer::intervalForRefreshRate() {
    QFETCH(double, hz);
    QFETCH(int, ms);
    QCOMPARE(FramePacer::intervalForRefreshRate(hz), ms);
}

void TestFramePacer::firstRequestShowsAtOnce() {
    int shows = 0;
    FramePacer pacer([&] { ++shows; });
    pacer.request();
    QCOMPARE(shows, 1);
    QVERIFY(!pacer.pending());
}

void TestFramePacer::requestsWithinAFrameShowOnceAtItsEnd() {
    constexpr int kFrameMs = 40;
    QElapsedTimer clock;
    std::vector<qint64> shownAt;
    FramePacer pacer([&] { shownAt.push_back(clock.elapsed()); });
    pacer.setFrameInterval(kFrameMs);
    // Must precede the first request, whose callback reads the clock immediately.
    clock.start();
    pacer.request();
    QCOMPARE(shownAt.size(), size_t(1));
    // A burst, as scans at "Rate" 1 give: none of it shows before the frame is over.
    for (int i = 0; i < 10; ++i)
        pacer.request();
    QCOMPARE(shownAt.size(), size_t(1));
    QVERIFY(pacer.pending());
    QVERIFY(QTest::qWaitFor([&] { return !pacer.pending(); }, 2000));
    QCOMPARE(shownAt.size(), size_t(2));
    // A gap of 39 ms still passes for the 40 ms frame.
    QVERIFY2(shownAt[1] - shownAt[0] >= kFrameMs - 1, qPrintable(QString::number(shownAt[1])));
    // Nothing more was waiting: no further show.
    runEvents(3 * kFrameMs);
    QCOMPARE(shownAt.size(), size_t(2));
    QCOMPARE(pacer.shows(), 2);
}

void TestFramePacer::closedGateHoldsTheFrameUntilOpened() {
    int shows = 0;
    bool open = false;
    FramePacer pacer([&] { ++shows; });
    pacer.setFrameInterval(5);
    pacer.setGate([&] { return open; });
    pacer.request();
    // Ten frame lengths pass, so only the gate can still be holding the show.
    runEvents(50);
    QCOMPARE(shows, 0);
    QVERIFY(pacer.pending());
    // Told while still closed: still held.
    pacer.gateOpened();
    QCOMPARE(shows, 0);
    open = true;
    // Changing the flag alone notifies nobody; this call rechecks the gate and shows before
    // returning.
    pacer.gateOpened();
    QCOMPARE(shows, 1);
    QVERIFY(!pacer.pending());
}

void TestFramePacer::openingTheGateEarlyStillWaitsForTheFrame() {
    constexpr int kFrameMs = 40;
    int shows = 0;
    FramePacer pacer([&] { ++shows; });
    pacer.setFrameInterval(kFrameMs);
    pacer.request();
    QCOMPARE(shows, 1);
    pacer.request();
    // No gate is set here, so the running frame alone must delay the second show.
    pacer.gateOpened();
    QCOMPARE(shows, 1);
    QVERIFY(QTest::qWaitFor([&] { return shows == 2; }, 2000));
}

// Supplies a QCoreApplication, so timers work without a display.
QTEST_GUILESS_MAIN(TestFramePacer)
#include "test_frame_pacer.moc"
