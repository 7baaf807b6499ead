#include "compass_plot.h"
#include "compass_scan.h"
#include "reading_store.h"
#include "sensor_reply.h"

#include <QtTest>
#include <cmath>

namespace {

SensorFields rawVector(int x, int y) {
    SensorFields f;
    f.s1 = static_cast<std::int16_t>(-y);
    f.s2 = static_cast<std::int16_t>(x);
    return f;
}

// A 400 x 400 picture: 0.4 pixels a user unit, so the values below land on whole pixels.
struct Picture {
    ReadingStore store;
    CompassPlot plot{QSize(400, 400)};

    void draw(bool showRaw) { plot.draw(store, store.ScaleVal2Disp(), showRaw); }
    QPoint pixelOf(QPointF user) const {
        const QPointF p = plot.toPixel(user);
        return QPoint(int(std::floor(p.x())), int(std::floor(p.y())));
    }
    QRgb at(QPointF user) const { return plot.image().pixel(pixelOf(user)); }
    // A slanting one-pixel line steps between columns; it passes through one of the pixels
    // next to the exact point.
    bool near(QPointF user, QRgb colour) const {
        const QPoint p = pixelOf(user);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (plot.image().pixel(p + QPoint(dx, dy)) == colour)
                    return true;
        return false;
    }
    int count(QRgb colour) const {
        int n = 0;
        const QImage &image = plot.image();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) == colour;
        return n;
    }
    // The plot position of a data vector.
    QPointF plotted(float x, float y) const {
        const float s = store.ScaleVal2Disp();
        return QPointF(s * x, -s * y);
    }
};

} // namespace

class TestCompassPlot : public QObject {
    Q_OBJECT
private slots:
    void mapsUserCoordinatesOntoImage();
    void noReadingShowsPlainWhiteDisc();
    void gridWithReading();
    void vectorRunsFromCentre_data();
    void vectorRunsFromCentre();
    void vectorWithEmptyHistory();
    void dotsAtTheirDegrees();
    void rawHiddenWhenUnchecked();
    void circleFollowsImageShape();
    void reportsOnlyWhatChanged();
    void everyFrameMatchesAFreshRebuild_data();
    void everyFrameMatchesAFreshRebuild();
    void gridAndRingFollowTheStore();
};

void TestCompassPlot::mapsUserCoordinatesOntoImage() {
    CompassPlot plot(QSize(500, 250));
    QCOMPARE(plot.image().size(), QSize(500, 250));
    QCOMPARE(plot.image().format(), QImage::Format_RGB32);
    QCOMPARE(plot.toPixel({-500, -500}), QPointF(0, 0));
    QCOMPARE(plot.toPixel({500, 500}), QPointF(500, 250));
    QCOMPARE(plot.toPixel({0, 0}), QPointF(250, 125));
    QCOMPARE(plot.toUser({269, 120.25}), QPointF(38, -19));
    plot.resize(QSize(1000, 1000));
    QCOMPARE(plot.toUser({538, 481}), QPointF(38, -19));
}

void TestCompassPlot::noReadingShowsPlainWhiteDisc() {
    Picture pic;
    // A history and a raw history that the disc must cover.
    for (int x : {100, -60, 30})
        CompassScan::applyReading(pic.store, rawVector(x, 40), 0.0, 0.0, true);
    pic.store.haveReading = false;
    pic.draw(true);

    QCOMPARE(pic.count(pic.store.colAdj), 0);
    QCOMPARE(pic.count(pic.store.colRaw), 0);
    QCOMPARE(pic.count(pic.store.colGrid), 0);
    QCOMPARE(pic.at({0, 0}), pic.store.colFill);
    QCOMPARE(pic.at({0, -300}), pic.store.colFill);
    QCOMPARE(pic.at({350, 0}), pic.store.colFill);
    // The black rim at radius 400, outside it the window's face.
    QCOMPARE(pic.at({400, 0}), pic.store.colRim);
    QCOMPARE(pic.at({0, -400}), pic.store.colRim);
    QCOMPARE(pic.at({-400, 0}), pic.store.colRim);
    const QRgb outside = pic.at({-480, -480});
    QVERIFY(outside != pic.store.colFill && outside != pic.store.colRim);
    QCOMPARE(pic.at({420, 0}), outside);
}

void TestCompassPlot::gridWithReading() {
    Picture pic;
    CompassScan::applyReading(pic.store, rawVector(-3, -3), 0.0, 0.0, false);
    pic.draw(false);
    const QRgb grid = pic.store.colGrid;
    // Spokes up, right, down and left, from the centre to 95% of the radius.
    for (QPointF p :
         {QPointF(0, -100), QPointF(0, -375), QPointF(200, 0), QPointF(0, 300), QPointF(-375, 0)})
        QCOMPARE(pic.at(p), grid);
    QVERIFY(pic.at({0, -385}) != grid);
    QVERIFY(pic.at({390, 0}) != grid);
    // Diagonal ticks from 60% to 95% only.
    const double d = 400 / std::sqrt(2.0);
    QVERIFY(pic.near({0.8 * d, -0.8 * d}, grid));
    QVERIFY(pic.near({-0.7 * d, 0.7 * d}, grid));
    QVERIFY(pic.near({-0.94 * d, -0.94 * d}, grid));
    QVERIFY(!pic.near({0.4 * d, 0.4 * d}, grid));
    QVERIFY(!pic.near({-0.55 * d, -0.55 * d}, grid));
    // With a reading the disc is not filled: the window's face shows inside it.
    QCOMPARE(pic.at({100, 150}), pic.at({-480, -480}));
    QCOMPARE(pic.at({400, 0}), pic.store.colRim);
}

void TestCompassPlot::vectorRunsFromCentre_data() {
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("alongSpoke");
    QTest::newRow("(100, 0) to (380, 0)") << 100 << 0 << true;
    QTest::newRow("(0, 100) to (0, -380)") << 0 << 100 << true;
    QTest::newRow("(60, 80)") << 60 << 80 << false;
    QTest::newRow("(-50, -20)") << -50 << -20 << false;
}

void TestCompassPlot::vectorRunsFromCentre() {
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, alongSpoke);
    Picture pic;
    CompassScan::applyReading(pic.store, rawVector(x, y), 0.0, 0.0, false);
    QCOMPARE(pic.store.ScaleVal2Disp(), 3.8f);
    pic.draw(false);
    const QPointF end = pic.plotted(x, y);
    // A vector along a spoke lies under it: the grid is drawn later.
    if (alongSpoke) {
        QCOMPARE(pic.at(end * 0.3), pic.store.colGrid);
        QCOMPARE(pic.at(end * 0.7), pic.store.colGrid);
    } else {
        QVERIFY(pic.near(end * 0.3, pic.store.colAdj));
        QVERIFY(pic.near(end * 0.7, pic.store.colAdj));
    }
    // The end of the line carries the degree's dot, four pixels across; these pixels of it
    // lie off the spokes.
    const QPoint tip = pic.pixelOf(end);
    for (QPoint d : {QPoint(-1, -1), QPoint(-2, -1), QPoint(1, -1), QPoint(-1, -2)})
        QCOMPARE(pic.plot.image().pixel(tip + d), pic.store.colAdj);
    QVERIFY(!pic.near(end * 1.08, pic.store.colAdj));
}

void TestCompassPlot::vectorWithEmptyHistory() {
    Picture pic;
    CompassScan::applyReading(pic.store, rawVector(60, 80), 0.0, 0.0, false);
    pic.draw(false);
    const int withDot = pic.count(pic.store.colAdj);

    pic.store.InitDots();
    pic.draw(false);
    const QPointF end = pic.plotted(60, 80);
    QCOMPARE(end, QPointF(228, -304));
    for (double t : {0.1, 0.5, 0.9, 0.99})
        QVERIFY(pic.near(end * t, pic.store.colAdj));
    QVERIFY(!pic.near(end * 1.03, pic.store.colAdj));
    // The same line without the dot at its end.
    QVERIFY(pic.count(pic.store.colAdj) <= withDot - 8);
}

void TestCompassPlot::dotsAtTheirDegrees() {
    Picture pic;
    ReadingStore &store = pic.store;
    // Two earlier readings and the latest one, each in its own degree.
    for (auto v : {QPoint(50, 0), QPoint(0, -40), QPoint(-30, 30)})
        CompassScan::applyReading(store, rawVector(v.x(), v.y()), 0.0, 10.0, true);
    pic.draw(true);
    QCOMPARE(std::count(store.dotCount.begin(), store.dotCount.end(), 1), 3);
    for (auto v : {QPoint(50, 10), QPoint(0, -30), QPoint(-30, 40)}) {
        const QPoint dot = pic.pixelOf(pic.plotted(v.x(), v.y()));
        QCOMPARE(pic.plot.image().pixel(dot + QPoint(-1, -1)), store.colAdj);
        QCOMPARE(pic.plot.image().pixel(dot + QPoint(-2, 0)), store.colAdj);
        QVERIFY(pic.plot.image().pixel(dot + QPoint(-3, 0)) != store.colAdj);
        QVERIFY(pic.plot.image().pixel(dot + QPoint(2, 0)) != store.colAdj);
    }
    // Raw dots, three pixels across, at the raw positions of the same degrees.
    for (auto v : {QPoint(50, 0), QPoint(0, -40)}) {
        const QPoint dot = pic.pixelOf(pic.plotted(v.x(), v.y()));
        // Off the spokes they lie on.
        for (QPoint d : {QPoint(-1, -1), QPoint(1, -1), QPoint(-1, 1), QPoint(1, 1)})
            QCOMPARE(pic.plot.image().pixel(dot + d), store.colRaw);
        QVERIFY(pic.plot.image().pixel(dot + QPoint(2, 0)) != store.colRaw);
    }
}

void TestCompassPlot::rawHiddenWhenUnchecked() {
    Picture pic;
    // Raw (-80, 20), corrected (-80, 100).
    CompassScan::applyReading(pic.store, rawVector(-80, 20), 0.0, 80.0, true);
    const QPointF rawMiddle = pic.plotted(-80, 20) * 0.5;

    pic.draw(true);
    QVERIFY(pic.near(rawMiddle, pic.store.colRaw));
    QVERIFY(pic.count(pic.store.colRaw) > 0);

    pic.draw(false);
    QCOMPARE(pic.count(pic.store.colRaw), 0);
    QVERIFY(pic.near(pic.plotted(-80, 100) * 0.5, pic.store.colAdj));
    // The raw entries stay in the store.
    QCOMPARE(int(pic.store.rawDotX[ReadingStore::degreeOf(pic.store.vecAngle)]), -80);
}

void TestCompassPlot::circleFollowsImageShape() {
    Picture pic;
    pic.plot.resize(QSize(600, 300));
    pic.draw(false);
    // Radius 400 units: 240 pixels across, 120 down.
    QCOMPARE(pic.plot.image().pixel(300 + 240, 150), pic.store.colRim);
    QCOMPARE(pic.plot.image().pixel(300, 150 - 120), pic.store.colRim);
    QCOMPARE(pic.plot.image().pixel(300 + 200, 150), pic.store.colFill);
    QCOMPARE(pic.plot.image().pixel(300, 150 - 100), pic.store.colFill);
}

void TestCompassPlot::reportsOnlyWhatChanged() {
    Picture p;
    CompassScan::applyReading(p.store, rawVector(60, 80), 0.0, 0.0, false);
    p.draw(false);
    QCOMPARE(p.plot.draw(p.store, p.store.ScaleVal2Disp(), false), QRect());

    const QImage before = p.plot.image();
    CompassScan::applyReading(p.store, rawVector(80, -60), 0.0, 0.0, false);
    const QRect changed = p.plot.draw(p.store, p.store.ScaleVal2Disp(), false);
    // Every pixel that differs lies inside, and the rectangle is no larger than they are.
    QRect differing;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != p.plot.image().pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    QVERIFY(!differing.isEmpty());
    QCOMPARE(changed, differing);
    // The old vector (off the spokes, which would cover it) and the new one are both in it;
    // the far corner is not.
    QVERIFY(changed.contains(p.pixelOf(p.plotted(54, 72))));
    QVERIFY(changed.contains(p.pixelOf(p.plotted(72, -54))));
    QVERIFY(!changed.contains(p.pixelOf({-450, 450})));

    p.plot.resize(QSize(300, 300));
    QVERIFY(!p.plot.draw(p.store, p.store.ScaleVal2Disp(), false).isEmpty());
}

void TestCompassPlot::everyFrameMatchesAFreshRebuild_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("400 x 400") << QSize(400, 400);
    // Not a whole number of 16-pixel tiles either way.
    QTest::newRow("397 x 263") << QSize(397, 263);
}

// A picture kept from frame to frame is cleared only where it was drawn in; after any run of
// readings, resets, "Show Raw values" switches and lost readings it must still be exactly
// the picture drawn from nothing, and the change it reports exactly the pixels that differ.
void TestCompassPlot::everyFrameMatchesAFreshRebuild() {
    QFETCH(QSize, size);
    ReadingStore store;
    CompassPlot kept(size);
    QRandomGenerator random(15);
    QImage before = kept.image().copy();
    for (int frame = 0; frame < 120; ++frame) {
        const int roll = random.bounded(20);
        if (roll == 0) {
            store.InitDots();
        } else if (roll == 1) {
            store.haveReading = false;
        } else {
            // Mostly the size of a real field, now and then far beyond the picture.
            const int reach = roll == 2 ? 30000 : 300;
            CompassScan::applyReading(
                store,
                rawVector(random.bounded(2 * reach) - reach, random.bounded(2 * reach) - reach),
                random.bounded(40) - 20.0, random.bounded(40) - 20.0, roll % 3 == 0);
        }
        const bool showRaw = random.bounded(4) == 0;
        const QRect changed = kept.draw(store, store.ScaleVal2Disp(), showRaw);

        CompassPlot fresh(size);
        fresh.draw(store, store.ScaleVal2Disp(), showRaw);
        QVERIFY2(kept.image() == fresh.image(), qPrintable(QStringLiteral("frame %1").arg(frame)));
        QRect differing;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                if (before.pixel(x, y) != kept.image().pixel(x, y))
                    differing |= QRect(x, y, 1, 1);
        QCOMPARE(changed, differing);
        before = kept.image().copy();
    }
}

// The grid and the ring are kept from frame to frame; they must still follow a change of
// the disc's style and of the store's display constants.
void TestCompassPlot::gridAndRingFollowTheStore() {
    Picture pic;
    CompassScan::applyReading(pic.store, rawVector(60, 80), 0.0, 0.0, false);
    pic.draw(false);
    QVERIFY(pic.count(pic.store.colAdj) > 0);
    QVERIFY(pic.count(pic.store.colGrid) > 0);

    pic.store.haveReading = false;
    pic.draw(false);
    QCOMPARE(pic.count(pic.store.colAdj), 0);
    QCOMPARE(pic.at({0, -300}), pic.store.colFill);

    pic.store.haveReading = true;
    pic.draw(false);
    QVERIFY(pic.count(pic.store.colAdj) > 0);
    QVERIFY(pic.at({0, -300}) != pic.store.colFill);

    pic.store.dispRadius = 300;
    pic.store.colRim = qRgb(200, 0, 0);
    pic.draw(false);
    QCOMPARE(pic.at({300, 0}), qRgb(200, 0, 0));
    QVERIFY(pic.at({400, 0}) != qRgb(200, 0, 0));
    QCOMPARE(pic.count(qRgb(0, 0, 0)), 0);
}

QTEST_MAIN(TestCompassPlot)
#include "test_compass_plot.moc"
