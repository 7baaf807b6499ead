/*
 * Feeds sensor fields through CompassScan::applyReading and checks what a ReadingStore then holds:
 * the raw and corrected vectors, the bearing, the tables indexed by whole degree, and the range
 * that sets the display scale. A reading passes from raw vector through offsets and an optional
 * correction to the bearing, whose degree picks the table slot for both vectors. Most tests build
 * their own readings, two start from reply text, and a few set the store's fields directly to
 * reach values at the limits. Every test begins with a new store, so nothing carries over between
 * them.
 */
#include "compass_scan.h"
#include "reading_store.h"
#include "sensor_reply.h"
#include "vector_math.h"

#include <QtTest>
#include <cmath>
#include <limits>

namespace {

SensorFields fields(int s1, int s2, int headingTenths = 0) {
    SensorFields f;
    f.headingTenths = headingTenths;
    // The casts narrow silently, so callers must pass values from -32768 to 32767.
    f.s1 = static_cast<std::int16_t>(s1);
    f.s2 = static_cast<std::int16_t>(s2);
    return f;
}

// The raw vector (x, y) comes from the sensor as s2 = x, s1 = -y.
SensorFields rawVector(int x, int y) {
    // For example rawVector(30, 40) gives s1 = -40 and s2 = 30, which applyReading turns back into
    // rawX 30 and rawY 40.
    return fields(-y, x);
}

int entries(const ReadingStore::Table &table) {
    // A slot holding 0 counts as empty, so a recorded coordinate of 0 is missed; the count tables
    // are the reliable measure of how many degrees were hit.
    return int(std::count_if(table.begin(), table.end(), [](std::int16_t v) { return v != 0; }));
}

int allEntries(const ReadingStore &store) {
    return entries(store.dotX) + entries(store.dotY) + entries(store.dotCount) +
           entries(store.rawDotX) + entries(store.rawDotY) + entries(store.rawDotCount);
}

} // namespace

// QTest::addColumn and QFETCH carry values as QVariant, which needs the type known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(VectorCorrection)

class TestReadingStore : public QObject {
    Q_OBJECT
private slots:
    void initDotsEmptiesHistoryAndKeepsReading();
    void scaleFollowsMaxRange_data();
    void scaleFollowsMaxRange();
    void degreeOf_data();
    void degreeOf();

    void sensorExampleLandsInDegree27();
    void extremeSensorValues();
    void offsetsAreAdded();
    void unusableOffsetKeepsComponent_data();
    void unusableOffsetKeepsComponent();
    void laterReadingOverwritesDegree();
    void zeroCorrectedVector();

    void maxRangeOnlyGrows();
    void rawLengthCountsOnlyWithShowRaw_data();
    void rawLengthCountsOnlyWithShowRaw();
    void nonFiniteLengthLeavesScale();

    void countsSaturate();
    void coordinatesClampTo16Bits_data();
    void coordinatesClampTo16Bits();

    void correctionAfterOffsets_data();
    void correctionAfterOffsets();
};

void TestReadingStore::initDotsEmptiesHistoryAndKeepsReading() {
    ReadingStore store;
    // The vector (300, 400) is 500 long, which lifts the range above its starting 100. The second
    // reading is shorter, so the range must still be 500 afterwards.
    CompassScan::applyReading(store, rawVector(300, 400), 0.0, 0.0, true);
    CompassScan::applyReading(store, rawVector(-30, 5), 7.0, 0.0, true);
    QVERIFY(allEntries(store) > 0);
    QCOMPARE(store.maxRange, 500.0f);

    store.InitDots();
    QCOMPARE(allEntries(store), 0);
    QCOMPARE(store.maxRange, 100.0f);
    QCOMPARE(store.ScaleVal2Disp(), 3.8f);
    // The latest reading is not history.
    QVERIFY(store.haveReading);
    // The second reading's x, -30 + 7, survives the clearing of the tables.
    QCOMPARE(store.adjX, -23.0f);
    QCOMPARE(store.rawY, 5.0f);
}

void TestReadingStore::scaleFollowsMaxRange_data() {
    QTest::addColumn<float>("maxRange");
    QTest::addColumn<float>("scale");
    // Computed in double and rounded once: 380 / 100 in single arithmetic would differ.
    QTest::newRow("reset") << 100.0f << float(380.0 / 100.0);
    QTest::newRow("250") << 250.0f << float(380.0 / 250.0);
    // The expected value widens the same float that the store holds. Dividing by the double
    // literal 223.6068 would start from a slightly different number.
    QTest::newRow("odd") << 223.6068f << float(380.0 / double(223.6068f));
}

void TestReadingStore::scaleFollowsMaxRange() {
    QFETCH(float, maxRange);
    QFETCH(float, scale);
    ReadingStore store;
    store.maxRange = maxRange;
    QCOMPARE(store.ScaleVal2Disp(), scale);
}

void TestReadingStore::degreeOf_data() {
    QTest::addColumn<float>("bearing");
    QTest::addColumn<int>("degree");
    // Rounding would give 360, one past the last degree; the result is held at 359 and does not
    // wrap round to 0.
    QTest::newRow("359.6 stays in 359") << 359.6f << 359;
    QTest::newRow("359.5 stays in 359") << 359.5f << 359;
    // Halves go to the even neighbour, so 0.5 falls to 0 while 1.5 rises to 2 and 2.5 falls to 2.
    QTest::newRow("0.5 ties to even 0") << 0.5f << 0;
    QTest::newRow("1.5 ties to even 2") << 1.5f << 2;
    QTest::newRow("2.5 ties to even 2") << 2.5f << 2;
    QTest::newRow("26.57") << 26.57f << 27;
    QTest::newRow("0.49") << 0.49f << 0;
    // NaN has no degree; mapping it to 0 keeps the table index valid.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestReadingStore::degreeOf() {
    QFETCH(float, bearing);
    QFETCH(int, degree);
    QCOMPARE(ReadingStore::degreeOf(bearing), degree);
}

void TestReadingStore::sensorExampleLandsInDegree27() {
    ReadingStore store;
    // 01 2C is 300 tenths, or 30.0 degrees; FF 38 is s1 = -200, so y = 200; 00 64 is s2 = 100, so
    // x = 100. The bearing, atan(100 / 200), is 26.565 degrees and rounds to slot 27.
    const auto decoded = decodeSensorReply(QStringLiteral("i:01 2C FF 38 00 64"));
    QVERIFY(decoded);
    CompassScan::applyReading(store, *decoded, 0.0, 0.0, false);

    QVERIFY(store.haveReading);
    QCOMPARE(store.devHeading, 30.0f);
    QCOMPARE(store.rawX, 100.0f);
    QCOMPARE(store.rawY, 200.0f);
    QCOMPARE(store.adjX, 100.0f);
    QCOMPARE(store.adjY, 200.0f);
    QVERIFY(qAbs(store.vecAngle - 26.565f) < 0.001f);
    // The length of (100, 200) is about 223.6, above the starting range of 100, so it becomes the
    // new range.
    QCOMPARE(store.maxRange, float(std::sqrt(50000.0)));
    QCOMPARE(int(store.dotCount[27]), 1);
    QCOMPARE(int(store.dotX[27]), 100);
    QCOMPARE(int(store.dotY[27]), 200);
    QCOMPARE(int(store.rawDotCount[27]), 1);
    QCOMPARE(int(store.rawDotX[27]), 100);
    QCOMPARE(int(store.rawDotY[27]), 200);
    QCOMPARE(entries(store.dotCount), 1);
}

void TestReadingStore::extremeSensorValues() {
    ReadingStore store;
    // 0E 0F is 3599 tenths, 80 00 is -32768 and 7F FF is 32767, the two ends of the signed 16-bit
    // range.
    const auto decoded = decodeSensorReply(QStringLiteral("i:0E 0F 80 00 7F FF"));
    QVERIFY(decoded);
    CompassScan::applyReading(store, *decoded, 0.0, 0.0, false);
    QCOMPARE(store.devHeading, 359.9f);
    QCOMPARE(store.rawX, 32767.0f);
    // -(-32768) does not fit 16 bits but does fit the single.
    QCOMPARE(store.rawY, 32768.0f);
    const int degree = ReadingStore::degreeOf(store.vecAngle);
    QCOMPARE(degree, 45);
    // The table entry is 16 bits wide, so the 32768 kept in rawY is clamped to 32767 here.
    QCOMPARE(int(store.rawDotY[degree]), 32767);
}

void TestReadingStore::offsetsAreAdded() {
    ReadingStore store;
    CompassScan::applyReading(store, rawVector(100, 200), 10.5, -20.25, false);
    QCOMPARE(store.adjX, 110.5f);
    QCOMPARE(store.adjY, 179.75f);
    QCOMPARE(store.rawX, 100.0f);
    const int degree = ReadingStore::degreeOf(store.vecAngle);
    // Rounded to nearest, ties to even.
    QCOMPARE(int(store.dotX[degree]), 110);
    QCOMPARE(int(store.dotY[degree]), 180);
    QCOMPARE(int(store.rawDotX[degree]), 100);
}

void TestReadingStore::unusableOffsetKeepsComponent_data() {
    QTest::addColumn<std::optional<double>>("offsetX");
    QTest::addColumn<std::optional<double>>("offsetY");
    QTest::addColumn<float>("adjX");
    QTest::addColumn<float>("adjY");
    // An empty optional stands for an offset that is not a number.
    const std::optional<double> none;
    // Finite as a double, infinite once added in single precision.
    const std::optional<double> overflow = 1e300;
    // The x component keeps 5 from the earlier reading, while y is updated as usual: 40 + 1 = 41.
    QTest::newRow("x not a number") << none << std::optional<double>(1.0) << 5.0f << 41.0f;
    QTest::newRow("y not a number") << std::optional<double>(1.0) << none << 31.0f << 6.0f;
    QTest::newRow("neither") << none << none << 5.0f << 6.0f;
    QTest::newRow("x overflows single") << overflow << std::optional<double>(0.0) << 5.0f << 40.0f;
    QTest::newRow("y overflows single")
        << std::optional<double>(0.0) << std::optional<double>(-1e300) << 30.0f << 6.0f;
}

void TestReadingStore::unusableOffsetKeepsComponent() {
    QFETCH(std::optional<double>, offsetX);
    QFETCH(std::optional<double>, offsetY);
    QFETCH(float, adjX);
    QFETCH(float, adjY);
    ReadingStore store;
    // This first reading leaves the corrected vector at (5, 6), values that can be told apart from
    // the next raw vector (30, 40) and from zero, so a kept component is recognisable.
    CompassScan::applyReading(store, rawVector(4, 5), 1.0, 1.0, false);
    QCOMPARE(store.adjX, 5.0f);
    QCOMPARE(store.adjY, 6.0f);

    CompassScan::applyReading(store, rawVector(30, 40), offsetX, offsetY, false);
    QCOMPARE(store.rawX, 30.0f);
    QCOMPARE(store.rawY, 40.0f);
    QCOMPARE(store.adjX, adjX);
    QCOMPARE(store.adjY, adjY);
    QVERIFY(std::isfinite(store.vecAngle));
    // The bearing is taken from the mixed vector, one component possibly old and the other new,
    // and not from the raw one.
    QCOMPARE(store.vecAngle, VectorBearing(adjX, adjY));
}

void TestReadingStore::laterReadingOverwritesDegree() {
    ReadingStore store;
    CompassScan::applyReading(store, rawVector(100, 100), 0.0, 0.0, false);
    CompassScan::applyReading(store, rawVector(50, 50), 0.0, 0.0, false);
    // Both vectors point to 45 degrees, so the slot counts two readings but keeps only the
    // coordinates of the later one.
    QCOMPARE(int(store.dotCount[45]), 2);
    QCOMPARE(int(store.rawDotCount[45]), 2);
    QCOMPARE(int(store.dotX[45]), 50);
    QCOMPARE(int(store.rawDotY[45]), 50);
    QCOMPARE(entries(store.dotCount), 1);
}

void TestReadingStore::zeroCorrectedVector() {
    ReadingStore store;
    // The offsets cancel the raw vector exactly. Its length of 0 leaves the range at 100, and the
    // raw length of about 224 is ignored because raw display is off.
    CompassScan::applyReading(store, rawVector(100, -200), -100.0, 200.0, false);
    QCOMPARE(store.adjX, 0.0f);
    QCOMPARE(store.adjY, 0.0f);
    QCOMPARE(store.vecAngle, 0.0f);
    QCOMPARE(store.maxRange, 100.0f);
    QCOMPARE(int(store.dotCount[0]), 1);
    // The raw vector is filed under the corrected bearing, here 0, although its own bearing would
    // be about 153 degrees.
    QCOMPARE(int(store.rawDotX[0]), 100);
    QCOMPARE(int(store.rawDotY[0]), -200);
}

void TestReadingStore::maxRangeOnlyGrows() {
    ReadingStore store;
    CompassScan::applyReading(store, rawVector(150, 200), 0.0, 0.0, false);
    QCOMPARE(store.maxRange, 250.0f);
    // A length of 120 is below the current 250 and must not shrink the range. After InitDots the
    // same reading exceeds the restored 100 and does raise it.
    CompassScan::applyReading(store, rawVector(0, -120), 0.0, 0.0, false);
    QCOMPARE(store.maxRange, 250.0f);
    store.InitDots();
    QCOMPARE(store.maxRange, 100.0f);
    CompassScan::applyReading(store, rawVector(0, -120), 0.0, 0.0, false);
    QCOMPARE(store.maxRange, 120.0f);
}

void TestReadingStore::rawLengthCountsOnlyWithShowRaw_data() {
    QTest::addColumn<bool>("showRaw");
    QTest::addColumn<float>("maxRange");
    QTest::newRow("hidden") << false << 100.0f;
    // With raw shown, the raw length 300 sets the range. Hidden, only the corrected length 50 is
    // considered, and that is below the starting 100.
    QTest::newRow("shown") << true << 300.0f;
}

void TestReadingStore::rawLengthCountsOnlyWithShowRaw() {
    QFETCH(bool, showRaw);
    QFETCH(float, maxRange);
    ReadingStore store;
    // Raw (0, 300) corrected to (0, 50).
    CompassScan::applyReading(store, rawVector(0, 300), 0.0, -250.0, showRaw);
    QCOMPARE(store.adjY, 50.0f);
    QCOMPARE(store.maxRange, maxRange);
}

void TestReadingStore::nonFiniteLengthLeavesScale() {
    ReadingStore store;
    // Infinity compares greater than any range, and accepting it would make the scale 380 /
    // infinity, which is 0.
    store.growRange(std::numeric_limits<float>::infinity());
    store.growRange(std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(store.maxRange, 100.0f);
    // A corrected vector too long for a single.
    CompassScan::applyReading(store, rawVector(0, 0), 3e38, 3e38, false);
    QCOMPARE(store.maxRange, 100.0f);
    QCOMPARE(store.ScaleVal2Disp(), 3.8f);
}

void TestReadingStore::countsSaturate() {
    ReadingStore store;
    // The vectors (5, 0) and (6, 0) both have bearing 90. The first takes this count from 32766 to
    // 32767 and the second must leave it there, while the raw count begins at the limit.
    store.dotCount[90] = 32766;
    store.rawDotCount[90] = 32767;
    CompassScan::applyReading(store, rawVector(5, 0), 0.0, 0.0, false);
    CompassScan::applyReading(store, rawVector(6, 0), 0.0, 0.0, false);
    QCOMPARE(int(store.dotCount[90]), 32767);
    QCOMPARE(int(store.rawDotCount[90]), 32767);
    // Coordinates go on being replaced after the count has reached its limit.
    QCOMPARE(int(store.dotX[90]), 6);
}

void TestReadingStore::coordinatesClampTo16Bits_data() {
    QTest::addColumn<float>("adjX");
    QTest::addColumn<int>("dotX");
    QTest::newRow("above") << 1e6f << 32767;
    QTest::newRow("below") << -1e6f << -32768;
    QTest::newRow("edge rounds up") << 32767.4f << 32767;
    // This is a tie between -32769 and -32768; the even one is also the lowest value 16 bits can
    // hold.
    QTest::newRow("edge below") << -32768.5f << -32768;
    // Converting a float that is out of range to an integer is undefined behaviour in C++, so the
    // limit has to be applied before the conversion.
    QTest::newRow("largest single") << std::numeric_limits<float>::max() << 32767;
    QTest::newRow("infinite") << -std::numeric_limits<float>::infinity() << -32768;
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << 0;
}

void TestReadingStore::coordinatesClampTo16Bits() {
    QFETCH(float, adjX);
    QFETCH(int, dotX);
    ReadingStore store;
    // The field is set directly and recordDegree called by itself, so that infinite and NaN values
    // reach the rounding step.
    store.adjX = adjX;
    store.recordDegree(12);
    QCOMPARE(int(store.dotX[12]), dotX);
    QCOMPARE(int(store.dotCount[12]), 1);
}

void TestReadingStore::correctionAfterOffsets_data() {
    QTest::addColumn<std::optional<double>>("offsetX");
    QTest::addColumn<std::optional<double>>("offsetY");
    QTest::addColumn<VectorCorrection>("correction");
    QTest::addColumn<float>("adjX");
    QTest::addColumn<float>("adjY");

    const VectorCorrection identity;
    // The four numbers are the matrix by rows: x' = 2x + 0y and y' = 0x + 0.5y.
    const VectorCorrection stretch{2, 0, 0, 0.5};
    // Here x' = x + 0.5y, so (30, 40) becomes (50, 40).
    const VectorCorrection shear{1, 0.5, 0, 1};
    // Raw (30, 40); the earlier reading left the corrected vector at (5, 6).
    QTest::newRow("identity") << std::optional(-10.0) << std::optional(20.0) << identity << 20.0f
                              << 60.0f;
    // (30 - 10) * 2 = 40 and (40 + 20) * 0.5 = 30. Correcting before adding the offsets would give
    // 50 and 40 instead.
    QTest::newRow("after the offsets, not before")
        << std::optional(-10.0) << std::optional(20.0) << stretch << 40.0f << 30.0f;
    QTest::newRow("mixes the components")
        << std::optional(0.0) << std::optional(0.0) << shear << 50.0f << 40.0f;
    // Both components stay at (5, 6) although the y offset is usable. Without the correction
    // argument the usable component is updated alone, as unusableOffsetKeepsComponent checks.
    QTest::newRow("an offset that is no number")
        << std::optional<double>() << std::optional(0.0) << stretch << 5.0f << 6.0f;
    // 30 * 1e38 is beyond the largest single, so the whole earlier vector is kept, including y,
    // whose own result of 40 would fit.
    QTest::newRow("a result beyond single precision")
        << std::optional(0.0) << std::optional(0.0) << VectorCorrection{1e38, 0, 0, 1} << 5.0f
        << 6.0f;
}

void TestReadingStore::correctionAfterOffsets() {
    QFETCH(std::optional<double>, offsetX);
    QFETCH(std::optional<double>, offsetY);
    QFETCH(VectorCorrection, correction);
    QFETCH(float, adjX);
    QFETCH(float, adjY);
    ReadingStore store;
    CompassScan::applyReading(store, rawVector(4, 5), 1.0, 1.0, false);
    CompassScan::applyReading(store, rawVector(30, 40), offsetX, offsetY, true, correction);
    QCOMPARE(store.adjX, adjX);
    QCOMPARE(store.adjY, adjY);
    // The raw vector and its history stay raw; the history follows the corrected bearing.
    QCOMPARE(store.rawX, 30.0f);
    QCOMPARE(store.rawY, 40.0f);
    const int degree = ReadingStore::degreeOf(VectorBearing(adjX, adjY));
    QCOMPARE(store.vecAngle, VectorBearing(adjX, adjY));
    // The slot comes from the corrected bearing, but the values stored in the raw table are the
    // uncorrected ones.
    QCOMPARE(int(store.rawDotX[degree]), 30);
    QCOMPARE(int(store.dotX[degree]), int(std::nearbyint(adjX)));
    QCOMPARE(int(store.dotY[degree]), int(std::nearbyint(adjY)));
}

QTEST_APPLESS_MAIN(TestReadingStore)
#include "test_reading_store.moc"
