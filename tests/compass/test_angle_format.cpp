/*
 * Checks FormatAngle, which turns an angle into a short fixed-width text, and WrapDegrees, which
 * brings an angle into the range 0 to 360 in place. The rows include odd results on purpose, such
 * as those for negative or very large input, so a change in them shows up as a failure.
 */
#include "angle_format.h"

#include <QtTest>
#include <cmath>
#include <limits>

class TestAngleFormat : public QObject {
    Q_OBJECT
private slots:
    void formatAngle_data();
    void formatAngle();
    void formatAngleUsesLocaleSeparator();
    void wrapDegrees_data();
    void wrapDegrees();
    void wrapDegreesEndsFarOut();
};

void TestAngleFormat::formatAngle_data() {
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("45.3") << 45.3f << "045.3";
    QTest::newRow("zero") << 0.0f << "000.0";
    QTest::newRow("whole") << 5.0f << "005.0";
    // Digits past the first decimal are cut off; rounding would show 360.0 here.
    QTest::newRow("truncated, not rounded") << 359.96f << "359.9";
    QTest::newRow("bearing of the example") << 26.565052f << "026.5";
    QTest::newRow("thousands digit lost") << 1234.5f << "234.5";
    QTest::newRow("heading 3599 tenths") << 359.9f << "359.9";
    // The expected texts fit one rule: add 1000, write the decimals, drop the first character and
    // keep five. So 45.3 goes through 1045.30 to 045.3, and -1 through 999.00 to 99.00.
    QTest::newRow("below zero") << -1.0f << "99.00";
    // Only the characters that are there: "nan" gives two.
    QTest::newRow("text shorter than six") << std::numeric_limits<float>::quiet_NaN() << "an";
}

void TestAngleFormat::formatAngle() {
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(FormatAngle(value, QLocale::c()), text);
}

void TestAngleFormat::formatAngleUsesLocaleSeparator() {
    const QLocale german(QLocale::German, QLocale::Germany);
    QCOMPARE(FormatAngle(45.3f, german), QStringLiteral("045,3"));
    // A group separator would shift the digits: 1234.5 would become "1.234,5".
    QCOMPARE(FormatAngle(1234.5f, german), QStringLiteral("234,5"));
}

void TestAngleFormat::wrapDegrees_data() {
    QTest::addColumn<float>("angle");
    QTest::addColumn<float>("wrapped");
    QTest::newRow("grid offset") << -90.0f << 270.0f;
    QTest::newRow("in range") << 45.0f << 45.0f;
    QTest::newRow("zero stays") << 0.0f << 0.0f;
    // Both ends belong to the range: 0 and 360 stay apart, and 720 comes down to 360, not to 0.
    QTest::newRow("360 stays") << 360.0f << 360.0f;
    QTest::newRow("720 gives 360") << 720.0f << 360.0f;
    QTest::newRow("above") << 405.0f << 45.0f;
    // Three turns are added: -1000 + 1080 = 80.
    QTest::newRow("far below") << -1000.0f << 80.0f;
}

void TestAngleFormat::wrapDegrees() {
    QFETCH(float, angle);
    QFETCH(float, wrapped);
    WrapDegrees(angle);
    QCOMPARE(angle, wrapped);
}

void TestAngleFormat::wrapDegreesEndsFarOut() {
    // Subtracting 360 no longer changes these singles; a plain loop would never end.
    float huge = 3.6e9f;
    WrapDegrees(huge);
    // Only the range is checked for such values, not a particular angle.
    QVERIFY(huge >= 0 && huge <= 360);
    float negative = -1e30f;
    WrapDegrees(negative);
    QVERIFY(negative >= 0 && negative <= 360);
    float infinite = std::numeric_limits<float>::infinity();
    WrapDegrees(infinite);
    // Infinity has no place in the range; the call must return and leave it infinite.
    QVERIFY(std::isinf(infinite));
}

QTEST_APPLESS_MAIN(TestAngleFormat)
#include "test_angle_format.moc"
