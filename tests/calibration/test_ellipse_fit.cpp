/*
 * Checks calib::fitEllipse on points from a circle stretched along two perpendicular axes and
 * turned by an angle. The fitted centre, axis ratio, angle and half axes are compared with the
 * Synthetic that produced the points. A second test applies the fit's toCircle() matrix to the
 * centred points and expects them all at the mean radius. The last one expects an empty result for
 * too few, collinear, repeated or NaN points.
 */
#include "ellipse_fit.h"
#include "synthetic.h"

#include <QtTest>

using calib::Point;

namespace {

// Difference of two axis angles, which repeat every 180 degrees.
double axisAngleDifference(double a, double b) {
    // Axes at 179 and 1 degrees are 2 apart: d is 178, and the smaller of 178 and 2 is taken.
    // Angles that differ by exactly 180 give 0.
    double d = std::fmod(std::abs(a - b), 180.0);
    return std::min(d, 180 - d);
}

} // namespace

class TestEllipseFit : public QObject {
    Q_OBJECT
private slots:
    void findsKnownEllipse_data();
    void findsKnownEllipse();
    void correctionMapsOntoCircle_data();
    void correctionMapsOntoCircle();
    void refusesWhatFixesNoEllipse_data();
    void refusesWhatFixesNoEllipse();
};

void TestEllipseFit::findsKnownEllipse_data() {
    QTest::addColumn<Synthetic>("data");
    QTest::addColumn<double>("centreTolerance"); // sensor units
    QTest::addColumn<double>("ratioTolerance");  // share of the true axis ratio
    QTest::addColumn<double>("angleTolerance");  // degrees

    Synthetic soft;
    // These scales give an axis ratio of 1.2 / 0.8 = 1.5. The later rows copy this ellipse and
    // change what they test.
    soft.scaleX = 1.2, soft.scaleY = 0.8, soft.angle = 30;
    QTest::newRow("soft iron 1.2, 0.8 at 30, exact") << soft << 1e-6 << 1e-9 << 1e-6;
    Synthetic noisy = soft;
    noisy.sigma = 3;
    QTest::newRow("soft iron, 1% noise") << noisy << 1.5 << 0.01 << 1.0;
    Synthetic upright = soft;
    upright.angle = 90;
    QTest::newRow("major axis along y") << upright << 1e-6 << 1e-9 << 1e-6;
    Synthetic steep = soft;
    steep.angle = 165; // near the wrap of axis angles at 180
    QTest::newRow("major axis at 165") << steep << 1e-6 << 1e-9 << 1e-6;
    Synthetic across = soft;
    across.scaleX = 0.7, across.scaleY = 1.1, across.angle = 10; // major across: at 100
    QTest::newRow("major axis across the given one") << across << 1e-6 << 1e-9 << 1e-6;
    Synthetic partial = soft;
    partial.from = 20, partial.to = 250, partial.count = 230;
    QTest::newRow("two thirds of a turn, exact") << partial << 1e-6 << 1e-9 << 1e-6;
    Synthetic six = soft;
    // Six is the smallest count that must succeed; the refusal table below holds the other side of
    // the limit with five.
    six.count = 6;
    QTest::newRow("six points") << six << 1e-6 << 1e-9 << 1e-6;
}

void TestEllipseFit::findsKnownEllipse() {
    QFETCH(Synthetic, data);
    QFETCH(double, centreTolerance);
    QFETCH(double, ratioTolerance);
    QFETCH(double, angleTolerance);
    const auto e = calib::fitEllipse(data.points());
    QVERIFY(e);
    QVERIFY2(std::hypot(e->centre.x - data.centre.x, e->centre.y - data.centre.y) < centreTolerance,
             qPrintable(QStringLiteral("%1, %2").arg(e->centre.x).arg(e->centre.y)));
    const double major = std::max(data.scaleX, data.scaleY);
    const double minor = std::min(data.scaleX, data.scaleY);
    const double trueRatio = major / minor;
    // The error is relative: with a tolerance of 0.01, a true ratio of 1.5 accepts fits between
    // 1.485 and 1.515.
    QVERIFY2(std::abs(e->axisRatio() / trueRatio - 1) < ratioTolerance,
             qPrintable(QString::number(e->axisRatio())));
    // The given angle is that of the scaleX axis. When scaleY is larger the major axis lies across
    // it, so scales 0.7 and 1.1 at 10 degrees expect 100.
    const double trueAngle = data.scaleX >= data.scaleY ? data.angle : data.angle + 90;
    QVERIFY2(axisAngleDifference(e->angle, trueAngle) < angleTolerance,
             qPrintable(QString::number(e->angle)));
    // The angle difference above folds half turns away and would accept 185 for 5, so the range
    // needs a check of its own.
    QVERIFY(e->angle >= 0 && e->angle < 180);
    // The noise level is added to the margin: the 1% noise row allows 1.5 + 3 = 4.5 units on each
    // half axis.
    QVERIFY(std::abs(e->major - major * data.field) < centreTolerance + data.sigma);
    QVERIFY(std::abs(e->minor - minor * data.field) < centreTolerance + data.sigma);
}

void TestEllipseFit::correctionMapsOntoCircle_data() {
    QTest::addColumn<Synthetic>("data");
    Synthetic soft;
    soft.scaleX = 1.2, soft.scaleY = 0.8, soft.angle = 30;
    QTest::newRow("soft iron") << soft;
    Synthetic round; // no soft iron: the correction must leave the vectors alone
    QTest::newRow("a circle") << round;
}

void TestEllipseFit::correctionMapsOntoCircle() {
    QFETCH(Synthetic, data);
    const std::vector<Point> points = data.points();
    const auto e = calib::fitEllipse(points);
    QVERIFY(e);
    const calib::Matrix2 m = e->toCircle();
    for (const Point &p : points) {
        // The matrix only multiplies and carries no shift, so the centre has to be subtracted
        // first.
        const Point q = m.apply({p.x - e->centre.x, p.y - e->centre.y});
        QVERIFY(std::abs(std::hypot(q.x, q.y) - e->meanRadius()) < 1e-6);
    }
    QVERIFY(calib::rmsDistance(points, *e) < 1e-6);
    // A circle has no distinct major axis, so its angle means nothing. What can be tested is that
    // the matrix is the identity.
    if (data.scaleX == data.scaleY) {
        QVERIFY(std::abs(m.xx - 1) < 1e-9 && std::abs(m.yy - 1) < 1e-9);
        QVERIFY(std::abs(m.xy) < 1e-9 && std::abs(m.yx) < 1e-9);
    }
}

void TestEllipseFit::refusesWhatFixesNoEllipse_data() {
    QTest::addColumn<std::vector<Point>>("points");
    Synthetic five;
    five.count = 5;
    QTest::newRow("five points") << five.points();
    std::vector<Point> line;
    for (int i = 0; i < 100; ++i)
        line.push_back({3.0 * i - 40, -2.0 * i + 7});
    QTest::newRow("collinear") << line;
    QTest::newRow("one point repeated") << std::vector<Point>(50, Point{12, -7});
    std::vector<Point> withNan = Synthetic{}.points();
    // One bad coordinate among otherwise usable points must refuse the whole fit. The index needs
    // Synthetic's default count to be above 10.
    withNan[10].y = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("not a number") << withNan;
}

void TestEllipseFit::refusesWhatFixesNoEllipse() {
    QFETCH(std::vector<Point>, points);
    QVERIFY(!calib::fitEllipse(points));
}

QTEST_GUILESS_MAIN(TestEllipseFit)
#include "test_ellipse_fit.moc"
