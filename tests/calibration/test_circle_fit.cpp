/*
 * Checks calib::fitCircle and calib::rmsDistance against points whose circle is known in advance.
 * A Synthetic describes a centre, a field as radius, an arc and a noise level; its points() go to
 * the fit, and the result is compared with the description they came from. Other tests feed point
 * sets that determine no circle and expect an empty result, or nudge a fitted circle and expect
 * its RMS distance not to drop. That last check leans on rmsDistance, which is tested by itself on
 * offsets worked out by hand.
 */
#include "circle_fit.h"
#include "synthetic.h"

#include <QtTest>

using calib::Point;

// Qt Test pairs the slots by name: the one ending in _data fills a table, and its partner runs
// once per row. Renaming one without the other breaks the pair.
class TestCircleFit : public QObject {
    Q_OBJECT
private slots:
    void findsKnownCircle_data();
    void findsKnownCircle();
    void refusesWhatFixesNoCircle_data();
    void refusesWhatFixesNoCircle();
    void rmsDistanceOfKnownOffsets();
    void minimisesGeometricDistances_data();
    void minimisesGeometricDistances();
};

void TestCircleFit::findsKnownCircle_data() {
    QTest::addColumn<Synthetic>("data");
    QTest::addColumn<double>("tolerance"); // of centre and radius, sensor units

    Synthetic exact;
    QTest::newRow("full turn, exact") << exact << 1e-6;
    Synthetic noisy;
    noisy.sigma = 3; // 1% of the field
    QTest::newRow("full turn, 1% noise") << noisy << 1.5;
    Synthetic half = noisy;
    half.from = 0, half.to = 180, half.count = 180;
    QTest::newRow("half turn, 1% noise") << half << 9.0;
    Synthetic quarterExact;
    // Without noise a short arc loses no accuracy, so 1e-6 holds here too, while the noisy half
    // turn is allowed six times the error of the noisy full turn.
    quarterExact.from = 200, quarterExact.to = 290, quarterExact.count = 90;
    QTest::newRow("quarter turn, exact") << quarterExact << 1e-6;
    Synthetic three;
    three.count = 3;
    QTest::newRow("three points") << three << 1e-6;
    Synthetic farOff;
    farOff.centre = {-3000, 2500};
    // The centre is about 3905 units from the origin, some 78 times the radius, so squared
    // coordinates near 9 million have to yield a squared radius of 2500.
    farOff.field = 50;
    farOff.sigma = 0.5;
    QTest::newRow("small circle far from the origin") << farOff << 0.25;
    Synthetic rounded;
    rounded.field = 12; // sensor counts are whole: a weak field rounds hard
    rounded.sigma = 0.3;
    QTest::newRow("weak field") << rounded << 0.2;
}

void TestCircleFit::findsKnownCircle() {
    QFETCH(Synthetic, data);
    QFETCH(double, tolerance);
    const auto circle = calib::fitCircle(data.points());
    // QVERIFY returns from the function when it fails, so the lines below dereference the optional
    // only when it holds a circle.
    QVERIFY(circle);
    QVERIFY2(std::abs(circle->centre.x - data.centre.x) < tolerance,
             qPrintable(QString::number(circle->centre.x)));
    QVERIFY2(std::abs(circle->centre.y - data.centre.y) < tolerance,
             qPrintable(QString::number(circle->centre.y)));
    QVERIFY2(std::abs(circle->radius - data.field) < tolerance,
             qPrintable(QString::number(circle->radius)));
}

void TestCircleFit::refusesWhatFixesNoCircle_data() {
    QTest::addColumn<std::vector<Point>>("points");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("none") << std::vector<Point>{};
    QTest::newRow("two points") << std::vector<Point>{{0, 0}, {10, 10}};
    QTest::newRow("three collinear") << std::vector<Point>{{0, 0}, {1, 2}, {2, 4}};
    std::vector<Point> line;
    for (int i = 0; i < 100; ++i)
        line.push_back({3.0 * i - 40, -2.0 * i + 7});
    QTest::newRow("a hundred collinear") << line;
    QTest::newRow("one point repeated") << std::vector<Point>(50, Point{12, -7});
    // The other three points fix a circle of radius 300 about the origin, so a refusal here can
    // come only from the NaN.
    QTest::newRow("not a number") << std::vector<Point>{{0, 300}, {300, 0}, {nan, 0}, {0, -300}};
}

void TestCircleFit::refusesWhatFixesNoCircle() {
    QFETCH(std::vector<Point>, points);
    QVERIFY(!calib::fitCircle(points));
}

void TestCircleFit::rmsDistanceOfKnownOffsets() {
    // Two points 3 inside and two 4 outside a circle of 10: RMS sqrt((9+9+16+16)/4).
    const std::vector<Point> points{{7, 0}, {0, 7}, {-14, 0}, {0, -14}};
    QCOMPARE(calib::rmsDistance(points, calib::Circle{{0, 0}, 10}), std::sqrt(12.5));
}

void TestCircleFit::minimisesGeometricDistances_data() {
    QTest::addColumn<Synthetic>("data");
    // Noisy short arcs, where the algebraic fit alone lands off the geometric optimum.
    Synthetic quarter;
    quarter.from = 30, quarter.to = 120, quarter.count = 90, quarter.sigma = 15;
    QTest::newRow("quarter turn, 5% noise") << quarter;
    Synthetic sixth = quarter;
    sixth.to = 90, sixth.sigma = 9, sixth.seed = 3;
    QTest::newRow("sixth of a turn, 3% noise") << sixth;
}

void TestCircleFit::minimisesGeometricDistances() {
    QFETCH(Synthetic, data);
    const std::vector<Point> points = data.points();
    const auto circle = calib::fitCircle(points);
    QVERIFY(circle);
    const double best = calib::rmsDistance(points, *circle);
    const double step = 1e-3 * data.field;
    // Each parameter is moved alone, in both directions, by a thousandth of the field. This shows
    // a minimum among near neighbours, and equal distances pass.
    for (const auto &[dx, dy, dr] :
         {std::tuple{step, 0.0, 0.0}, std::tuple{-step, 0.0, 0.0}, std::tuple{0.0, step, 0.0},
          std::tuple{0.0, -step, 0.0}, std::tuple{0.0, 0.0, step}, std::tuple{0.0, 0.0, -step}}) {
        const calib::Circle moved{{circle->centre.x + dx, circle->centre.y + dy},
                                  circle->radius + dr};
        QVERIFY2(calib::rmsDistance(points, moved) >= best,
                 qPrintable(QStringLiteral("moved by %1, %2, %3").arg(dx).arg(dy).arg(dr)));
    }
}

QTEST_GUILESS_MAIN(TestCircleFit)
#include "test_circle_fit.moc"
