// The calibration in use without a window: one "changed" for every change of the correction,
// whether it came from here, from a box typed into or from a click on the plot; the history
// cleared by a change made here; undo.
#include "calibration_in_use.h"
#include "compass_offsets.h"
#include "reading_store.h"

#include <QSignalSpy>
#include <QTest>

class TestCalibrationInUse : public QObject {
    Q_OBJECT
private slots:
    void init();
    void everyChangeIsToldOnce_data();
    void everyChangeIsToldOnce();
    void undoPutsBackWhatWasThere();

private:
    // QTest runs all rows on this one object, so these members outlive a row, while each test
    // builds its own CalibrationInUse on them.
    ReadingStore store;
    CompassOffsets offsets;
    int historyCleared = 0;
};

// Runs before each data row, not just once per test function, so a typed or shifted offset never
// reaches the next row. The "0" written here is also what "retyped" repeats and what the last undo
// returns to.
void TestCalibrationInUse::init() {
    offsets.write(QStringLiteral("0"), QStringLiteral("0"));
    historyCleared = 0;
}

void TestCalibrationInUse::everyChangeIsToldOnce_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("cleared"); // the history started afresh by it
    QTest::newRow("offsets fitted here") << "fitted" << 1;
    QTest::newRow("soft iron switched on") << "soft iron" << 1;
    QTest::newRow("an offset typed") << "typed" << 0;
    QTest::newRow("a click on the plot") << "clicked" << 0;
    QTest::newRow("the same text typed again") << "retyped" << 0;
}

void TestCalibrationInUse::everyChangeIsToldOnce() {
    QFETCH(QString, how);
    QFETCH(int, cleared);
    CalibrationInUse calibration(
        store, offsets, [this] { ++historyCleared; }, [] { return QStringLiteral("/dev/x"); });
    // Attached after construction, so the count holds only what the one step below emits.
    QSignalSpy changed(&calibration, &CalibrationInUse::changed);
    if (how == "fitted")
        calibration.setOffsets({12.5, -3});
    else if (how == "soft iron")
        calibration.setSoftIron(calib::Matrix2{1.1, 0, 0, 0.9});
    else if (how == "typed")
        offsets.type(CompassOffsets::Axis::X, QStringLiteral("-40"));
    else if (how == "clicked")
        offsets.shift(5, 5);
    else
        offsets.type(CompassOffsets::Axis::X, QStringLiteral("0"));
    // "retyped" puts "0" over the "0" from init(): no change of the correction, hence no signal.
    QCOMPARE(changed.count(), how == "retyped" ? 0 : 1);
    QCOMPARE(historyCleared, cleared);
    if (how == "typed")
        QCOMPARE(calibration.record(std::nullopt).offset.x, -40.0);
}

void TestCalibrationInUse::undoPutsBackWhatWasThere() {
    // Both callbacks are empty here, so changes and undo have to work without them.
    CalibrationInUse calibration(store, offsets, {}, {});
    QVERIFY(!calibration.canUndo());
    calibration.setOffsets({12.5, -3});
    calibration.setSoftIron(calib::Matrix2{1.1, 0, 0, 0.9});
    // Listens only from here: the two changes above are not counted, and the 2 at the end are the
    // two undos.
    QSignalSpy changed(&calibration, &CalibrationInUse::changed);
    // Steps come back last first: the matrix goes while 12.5 stays, then the offset returns to 0.
    calibration.undo();
    QVERIFY(!calibration.softIron());
    QCOMPARE(calibration.offsetXText(), QStringLiteral("12.5"));
    calibration.undo();
    QCOMPARE(calibration.offsetXText(), QStringLiteral("0"));
    QVERIFY(!calibration.canUndo());
    QCOMPARE(changed.count(), 2);
}

QTEST_GUILESS_MAIN(TestCalibrationInUse)
#include "test_calibration_in_use.moc"
