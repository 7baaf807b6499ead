#include "window_placement.h"

#include <QTest>

// A window placed where it would go, then moved up or left just enough to stay on the screen.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void placeWithin_data();
    void placeWithin();
};

void TestWindowPlacement::placeWithin_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");

    const QRect laptop(0, 0, 1366, 768);
    QTest::newRow("fits: stays") << QRect(10, 200, 400, 400) << laptop << QPoint(10, 200);
    QTest::newRow("fits exactly") << QRect(966, 368, 400, 400) << laptop << QPoint(966, 368);
    QTest::newRow("below the edge: up") << QRect(10, 500, 400, 400) << laptop << QPoint(10, 368);
    QTest::newRow("right of the edge: left")
        << QRect(1200, 100, 400, 400) << laptop << QPoint(966, 100);
    QTest::newRow("both") << QRect(1300, 700, 400, 400) << laptop << QPoint(966, 368);
    QTest::newRow("entirely off screen") << QRect(20, 900, 400, 400) << laptop << QPoint(20, 368);
    QTest::newRow("taller than the screen: top edge")
        << QRect(10, 300, 400, 800) << laptop << QPoint(10, 0);
    QTest::newRow("left of the area: right") << QRect(-50, 10, 400, 400) << laptop << QPoint(0, 10);
    // A panel at the top and one at the left take part of the screen.
    const QRect panels(60, 28, 1306, 740);
    QTest::newRow("panels: below the edge")
        << QRect(60, 500, 400, 400) << panels << QPoint(60, 368);
    QTest::newRow("panels: over the top panel")
        << QRect(100, 0, 400, 400) << panels << QPoint(100, 28);
    QTest::newRow("second screen to the right")
        << QRect(1400, 900, 400, 400) << QRect(1366, 0, 1920, 1080) << QPoint(1400, 680);
    QTest::newRow("no screen known") << QRect(10, 900, 400, 400) << QRect() << QPoint(10, 900);
}

void TestWindowPlacement::placeWithin() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    QCOMPARE(::placeWithin(wanted, available), placed);
}

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
