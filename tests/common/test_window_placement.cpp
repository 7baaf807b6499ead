/*
 * Checks two placement functions that work on plain rectangles, so no window is opened.
 * placeWithin shifts a wanted rectangle into the available area; placeBeside picks a spot for a
 * second window next to the main one. Its rows expect below first, then right, left and above, and
 * the least overlap when none of these is free. An empty available area stands for an unknown
 * screen, and then the wanted position is kept as it is.
 */
#include "window_placement.h"

#include <QTest>

// A window placed where it would go, then moved up or left just enough to stay on the screen.
class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void placeWithin_data();
    void placeWithin();
    void placeBeside_data();
    void placeBeside();
};

void TestWindowPlacement::placeWithin_data() {
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");

    const QRect laptop(0, 0, 1366, 768);
    QTest::newRow("fits: stays") << QRect(10, 200, 400, 400) << laptop << QPoint(10, 200);
    // 966 + 400 = 1366 and 368 + 400 = 768, so the window touches both edges without crossing
    // them. An off-by-one in the limit would move it.
    QTest::newRow("fits exactly") << QRect(966, 368, 400, 400) << laptop << QPoint(966, 368);
    QTest::newRow("below the edge: up") << QRect(10, 500, 400, 400) << laptop << QPoint(10, 368);
    QTest::newRow("right of the edge: left")
        << QRect(1200, 100, 400, 400) << laptop << QPoint(966, 100);
    QTest::newRow("both") << QRect(1300, 700, 400, 400) << laptop << QPoint(966, 368);
    QTest::newRow("entirely off screen") << QRect(20, 900, 400, 400) << laptop << QPoint(20, 368);
    // Aligning the bottom edges would put the top at 768 - 800 = -32. The top edge takes
    // precedence, so y is 0.
    QTest::newRow("taller than the screen: top edge")
        << QRect(10, 300, 400, 800) << laptop << QPoint(10, 0);
    QTest::newRow("left of the area: right") << QRect(-50, 10, 400, 400) << laptop << QPoint(0, 10);
    // A panel at the top and one at the left take part of the screen.
    const QRect panels(60, 28, 1306, 740);
    QTest::newRow("panels: below the edge")
        << QRect(60, 500, 400, 400) << panels << QPoint(60, 368);
    QTest::newRow("panels: over the top panel")
        << QRect(100, 0, 400, 400) << panels << QPoint(100, 28);
    // The area need not start at 0: the limit for y is 1080 - 400 = 680, while x already fits
    // between 1366 and 3286.
    QTest::newRow("second screen to the right")
        << QRect(1400, 900, 400, 400) << QRect(1366, 0, 1920, 1080) << QPoint(1400, 680);
    QTest::newRow("no screen known") << QRect(10, 900, 400, 400) << QRect() << QPoint(10, 900);
}

void TestWindowPlacement::placeWithin() {
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    // The leading colons are needed: inside the class the plain name finds the test slot, which
    // hides the function under test.
    QCOMPARE(::placeWithin(wanted, available), placed);
}

void TestWindowPlacement::placeBeside_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("placed");

    const QRect laptop(0, 0, 1366, 768);
    // The main window's outer rectangle under a window manager, 582 x 382 at 96 DPI.
    QTest::newRow("room below: directly below")
        << QRect(10, 10, 582, 350) << laptop << QPoint(10, 360);
    QTest::newRow("below, moved left to stay on the screen")
        << QRect(1100, 10, 200, 300) << laptop << QPoint(966, 310);
    // Below would end at 682 + 400 = 1082, past 768. To the right, x is 10 + 582 = 592, and the
    // window ends at 992.
    QTest::newRow("no room below: right of it")
        << QRect(10, 300, 582, 382) << laptop << QPoint(592, 300);
    QTest::newRow("right of it, moved up to stay on the screen")
        << QRect(10, 500, 582, 200) << laptop << QPoint(592, 368);
    QTest::newRow("no room right: left of it")
        << QRect(700, 300, 582, 382) << laptop << QPoint(300, 300);
    // Below ends at 1120, right at 1400, and left would start at -100. Above fits, at 420 - 400 =
    // 20.
    QTest::newRow("no room below or beside: above")
        << QRect(300, 420, 700, 300) << QRect(0, 0, 1100, 768) << QPoint(300, 20);
    // 800 x 600: nowhere clear of a 582 x 382 window, least covered where the window
    // keeps most of it free.
    QTest::newRow("nothing clear: covers least")
        << QRect(100, 100, 582, 382) << QRect(0, 0, 800, 600) << QPoint(400, 200);
    QTest::newRow("panels: inside the available area")
        << QRect(60, 300, 582, 382) << QRect(60, 28, 1306, 740) << QPoint(642, 300);
    QTest::newRow("no screen known: below")
        << QRect(10, 700, 582, 382) << QRect() << QPoint(10, 1082);
}

// The compass window (400 x 400 outside) beside the main window.
void TestWindowPlacement::placeBeside() {
    QFETCH(QRect, main);
    QFETCH(QRect, available);
    QFETCH(QPoint, placed);
    // The expected points are worked out for this size. On the 800 x 600 screen the bottom right
    // corner, at 400, 200, overlaps the main window by 282 x 282, less than the 300 x 282 or more
    // of the other corners.
    const QSize size(400, 400);
    const QPoint at = ::placeBeside(main, size, available);
    QCOMPARE(at, placed);
    // Nothing lies inside an empty rectangle, so the check is left out when no screen is known.
    if (!available.isEmpty())
        QVERIFY(available.contains(QRect(at, size)));
}

QTEST_APPLESS_MAIN(TestWindowPlacement)
#include "test_window_placement.moc"
