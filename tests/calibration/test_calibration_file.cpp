#include "calibration_file.h"

#include <QTemporaryDir>
#include <QtTest>

using calib::CalibrationRecord;

namespace {

CalibrationRecord sample() {
    CalibrationRecord r;
    r.offset = {-40.125, 25.0625};
    r.softIron = {0.9, 0.12, 0.12, 1.1};
    r.softIronOn = true;
    r.made = QDateTime(QDate(2026, 12, 22), QTime(10, 30, 5), Qt::UTC);
    r.device = QStringLiteral("/dev/serial/by-id/usb-FTDI robot");
    calib::Report figures;
    figures.samples = 360;
    figures.circle = calib::Circle{{40.1, -25.1}, 300.2};
    figures.coverage = 1;
    figures.largestGap = 1.5;
    figures.residual = 0.0123;
    figures.errorHardOnly = 0.25;
    figures.verdict = calib::Verdict::Good;
    r.figures = figures;
    return r;
}

} // namespace

class TestCalibrationFile : public QObject {
    Q_OBJECT
private slots:
    void roundTripInAnyLocale_data();
    void roundTripInAnyLocale();
    void malformedFilesSayWhy_data();
    void malformedFilesSayWhy();
    void unknownKeysAreSkipped();
    void saveAndLoadThroughAFile();
    void missingFileNamesIt();
};

void TestCalibrationFile::roundTripInAnyLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("German, decimal comma") << "de_DE";
}

void TestCalibrationFile::roundTripInAnyLocale() {
    QFETCH(QString, locale);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString text = calib::calibrationText(sample());
    QLocale::setDefault(before);

    QVERIFY2(text.contains(QLatin1String("offset -40.125 25.0625\n")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("made 2026-12-22T10:30:05Z\n")));
    QVERIFY(text.contains(QLatin1String("residual-percent 1.23\n")));
    const calib::ParsedCalibration parsed = calib::parseCalibration(text);
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    const CalibrationRecord &r = *parsed.record;
    QCOMPARE(r.offset.x, -40.125);
    QCOMPARE(r.offset.y, 25.0625);
    QCOMPARE(r.softIron.xx, 0.9);
    QCOMPARE(r.softIron.xy, 0.12);
    QCOMPARE(r.softIron.yx, 0.12);
    QCOMPARE(r.softIron.yy, 1.1);
    QVERIFY(r.softIronOn);
    QCOMPARE(r.made, sample().made);
    QCOMPARE(r.device, sample().device);
}

void TestCalibrationFile::malformedFilesSayWhy_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    const QString head = QStringLiteral("format 1\n");
    QTest::newRow("empty") << ""
                           << "no \"format\" line";
    QTest::newRow("another program's file") << "[General]\nx=1\n"
                                            << "no \"format\" line";
    QTest::newRow("a later format") << "format 2\noffset 1 2\n"
                                    << "line 1: format \"2\"";
    QTest::newRow("no offset") << head + "soft-iron off\n"
                               << "no \"offset\" line";
    QTest::newRow("decimal comma") << head + "offset -40,5 25\n"
                                   << "line 2: \"-40,5\" is not a number";
    QTest::newRow("one number") << head + "offset 4\n"
                                << "line 2: \"offset\" needs 2";
    QTest::newRow("not finite") << head + "offset nan 1\n"
                                << "\"nan\" is not a number";
    QTest::newRow("singular matrix") << head + "offset 0 0\nsoft-iron-matrix 1 2 2 4\n"
                                     << "line 3: the soft-iron matrix is singular";
    QTest::newRow("soft iron neither on nor off") << head + "offset 0 0\nsoft-iron yes\n"
                                                  << "line 3: soft-iron is \"on\" or \"off\"";
}

void TestCalibrationFile::malformedFilesSayWhy() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    const calib::ParsedCalibration parsed = calib::parseCalibration(text);
    QVERIFY(!parsed.record);
    QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
}

void TestCalibrationFile::unknownKeysAreSkipped() {
    const auto parsed = calib::parseCalibration(
        QStringLiteral("# a comment\nformat 1\nwobble 3\n  offset   1.5  -2 \n"));
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    QCOMPARE(parsed.record->offset.x, 1.5);
    QCOMPARE(parsed.record->offset.y, -2.0);
    QVERIFY(parsed.record->softIron.isIdentity());
    QVERIFY(!parsed.record->softIronOn);
}

void TestCalibrationFile::saveAndLoadThroughAFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.cal"));
    QString error;
    QVERIFY2(calib::saveCalibration(path, sample(), &error), qPrintable(error));
    const calib::ParsedCalibration parsed = calib::loadCalibration(path);
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    QCOMPARE(parsed.record->offset.x, sample().offset.x);
    QVERIFY(!calib::saveCalibration(dir.filePath(QStringLiteral("no/such/dir/x.cal")), sample(),
                                    &error));
    QVERIFY2(error.contains(QLatin1String("no/such/dir/x.cal")), qPrintable(error));
}

void TestCalibrationFile::missingFileNamesIt() {
    const calib::ParsedCalibration parsed =
        calib::loadCalibration(QStringLiteral("/nonexistent/robot.cal"));
    QVERIFY(!parsed.record);
    QVERIFY2(parsed.error.startsWith(QLatin1String("cannot read /nonexistent/robot.cal")),
             qPrintable(parsed.error));
}

QTEST_GUILESS_MAIN(TestCalibrationFile)
#include "test_calibration_file.moc"
