/*
 * Checks the bearing and length of a vector in single precision. Bearings are measured clockwise
 * from the positive y axis, in degrees from 0 up to but not including 360. Inputs without a
 * direction, such as the zero vector or NaN, give 0, so callers get a finite number even then.
 */
#include "vector_math.h"

#include <QtTest>
#include <cmath>
#include <limits>

class TestVectorMath : public QObject {
    Q_OBJECT
private slots:
    void bearing_data();
    void bearing();
    void bearingStaysBelow360();
    void length_data();
    void length();
};

void TestVectorMath::bearing_data() {
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("expected");
    QTest::newRow("north") << 0.0f << 5.0f << 0.0f;
    QTest::newRow("south") << 0.0f << -5.0f << 180.0f;
    QTest::newRow("east") << 5.0f << 0.0f << 90.0f;
    QTest::newRow("west") << -5.0f << 0.0f << 270.0f;
    // The true angle is about 89.9989 degrees, farther from 90 than QCOMPARE's tolerance for
    // floats, so the bearing has to be exactly on the axis here.
    QTest::newRow("y negligible against x") << 5.0f << 0.0001f << 90.0f;
    QTest::newRow("y negligible, west") << -5.0f << -0.0001f << 270.0f;
    QTest::newRow("south-west") << -3.0f << -3.0f << 225.0f;
    QTest::newRow("south-east") << 3.0f << -3.0f << 135.0f;
    QTest::newRow("north-west") << -3.0f << 3.0f << 315.0f;
    // The angle is atan(x / y), not y / x, because it is measured from the y axis: atan(100 / 200)
    // is 26.565 degrees.
    QTest::newRow("sensor example") << 100.0f << 200.0f << float(std::atan(0.5) * 180 / M_PI);
    QTest::newRow("zero vector") << 0.0f << 0.0f << 0.0f;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 1.0f << 0.0f;
    QTest::newRow("both infinite")
        << std::numeric_limits<float>::infinity() << std::numeric_limits<float>::infinity() << 0.0f;
}

void TestVectorMath::bearing() {
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, expected);
    QCOMPARE(VectorBearing(x, y), expected);
}

void TestVectorMath::bearingStaysBelow360() {
    // atan gives a hair below zero, which in double is a hair below 360 but rounds up to
    // 360 in single.
    const float bearing = VectorBearing(-1e-9f, 1.0f);
    QVERIFY(bearing < 360.0f);
    QVERIFY(bearing > 359.99f);
}

void TestVectorMath::length_data() {
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("y");
    QTest::addColumn<float>("expected");
    QTest::newRow("3-4-5") << 3.0f << -4.0f << 5.0f;
    QTest::newRow("axis") << -250.0f << 0.0f << 250.0f;
    QTest::newRow("zero") << 0.0f << 0.0f << 0.0f;
    // Each square is 2^30 and their sum 2^31, one more than a signed 32-bit integer holds; the
    // length is about 46341.
    QTest::newRow("beyond 16 bits") << 32768.0f << 32768.0f << float(32768 * std::sqrt(2.0));
}

void TestVectorMath::length() {
    QFETCH(float, x);
    QFETCH(float, y);
    QFETCH(float, expected);
    QCOMPARE(VectorLength(x, y), expected);
}

QTEST_APPLESS_MAIN(TestVectorMath)
#include "test_vector_math.moc"
