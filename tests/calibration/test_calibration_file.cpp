/*
 * Checks the text form of a calibration record in both directions: calibrationText and
 * parseCalibration in memory, saveCalibration and loadCalibration on disk. Round trips start from
 * sample() and compare the fields that come back. Bad input must give no record, or false from a
 * save, together with a message containing the row's text. Tests that create files do so in a
 * temporary folder of their own, and some of them put a named pipe or a device where a file is
 * expected.
 */
#include "calibration_file.h"
#include "not_a_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using calib::CalibrationRecord;

namespace {

// The offsets are exact in binary (40 + 1/8, 25 + 1/16), so they have short decimal forms. The
// matrix has unequal diagonal entries, so swapping them would show, and its determinant is 0.9 *
// 1.1 - 0.12 * 0.12 = 0.9756, well away from singular. The device name contains a space, which
// must survive a format made of words.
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
    // A fraction in the record but a percentage in the text: 0.0123 is written as 1.23.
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
    void anyWhiteSpaceBetweenWords_data();
    void anyWhiteSpaceBetweenWords();
    void loadReadsOnlyFiles_data();
    void loadReadsOnlyFiles();
    void saveNeverReplacesANonFile_data();
    void saveNeverReplacesANonFile();
    void saveRefusesWhatWouldNotLoad();
    void learnedRobotRoundTrip();
};

void TestCalibrationFile::roundTripInAnyLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("C") << "C";
    QTest::newRow("German, decimal comma") << "de_DE";
}

void TestCalibrationFile::roundTripInAnyLocale() {
    QFETCH(QString, locale);
    // A default-constructed QLocale is the current default, kept here to be put back.
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString text = calib::calibrationText(sample());
    // Restored before the first check, because a failing check returns from the function and would
    // leave the locale changed for later tests. The text is therefore written under the row's
    // locale and parsed under the original one.
    QLocale::setDefault(before);

    QVERIFY2(text.contains(QLatin1String("offset -40.125 25.0625\n")), qPrintable(text));
    QVERIFY(text.contains(QLatin1String("made 2026-12-22T10:30:05Z\n")));
    QVERIFY(text.contains(QLatin1String("residual-percent 1.23\n")));
    // The parser returns either a record or an error; the error is shown if the record is absent.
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
    // The determinant is 1 * 4 - 2 * 2 = 0.
    QTest::newRow("singular matrix") << head + "offset 0 0\nsoft-iron-matrix 1 2 2 4\n"
                                     << "line 3: the soft-iron matrix is singular";
    // 1e300 is a finite number, so it passes as a number and must be caught by the range. The
    // message prints it as 1e+300.
    QTest::newRow("offset beyond a 16-bit sensor") << head + "offset 1e300 0\n"
                                                   << "line 2: the offset 1e+300 is beyond";
    // Half a count outside the limit, on the negative side. The limits themselves are accepted, as
    // anyWhiteSpaceBetweenWords shows.
    QTest::newRow("offset just beyond") << head + "offset 0 -65536.5\n"
                                        << "the offset -65536.5 is beyond \u00B165536 counts";
    // The determinant is 1e200, not zero, so the size of the entry has to be the reason given.
    QTest::newRow("matrix entry too large") << head + "offset 0 0\nsoft-iron-matrix 1e200 0 0 1\n"
                                            << "line 3: the soft-iron matrix entry 1e+200";
    // A negative entry of large magnitude. The determinant is 1 * 1 - 0 * -101 = 1, so this matrix
    // is not singular either.
    QTest::newRow("matrix entry too small") << head + "offset 0 0\nsoft-iron-matrix 1 0 -101 1\n"
                                            << "line 3: the soft-iron matrix entry -101";
    // The message has no line number, since it is about a line that is absent.
    QTest::newRow("learned values without a turn rate")
        << head + "offset 0 0\nlearned-lag-seconds 0.2\n"
        << "no \"learned-turn-rate\" above zero";
    QTest::newRow("learned start speed not whole")
        << head + "offset 0 0\nlearned-turn-rate 5\nlearned-start 2.5 0.1 2\n"
        << "line 4: \"2.5\" after \"learned-start\" is not a whole number";
    QTest::newRow("learned lag negative") << head + "offset 0 0\nlearned-lag-seconds -1\n"
                                          << "line 3: \"-1\" after \"learned-lag-seconds\"";
    QTest::newRow("learned wheel bias beyond")
        << head + "offset 0 0\nlearned-turn-rate 5\nlearned-wheel-bias 3\n"
        << "line 4: \"3\" after \"learned-wheel-bias\" is not a number from -2 to 2";
    QTest::newRow("learned motors short") << head + "offset 0 0\nlearned-motors 0.1 2\n"
                                          << "line 3: \"learned-motors\" needs 6";
    QTest::newRow("soft iron neither on nor off") << head + "offset 0 0\nsoft-iron yes\n"
                                                  << "line 3: soft-iron is \"on\" or \"off\"";
}

void TestCalibrationFile::malformedFilesSayWhy() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    const calib::ParsedCalibration parsed = calib::parseCalibration(text);
    // No partly filled record may come back with an error.
    QVERIFY(!parsed.record);
    QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
}

void TestCalibrationFile::unknownKeysAreSkipped() {
    // Four things at once: a comment before the format line, an unknown key, an indented line and
    // several spaces between words.
    const auto parsed = calib::parseCalibration(
        QStringLiteral("# a comment\nformat 1\nwobble 3\n  offset   1.5  -2 \n"));
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    QCOMPARE(parsed.record->offset.x, 1.5);
    QCOMPARE(parsed.record->offset.y, -2.0);
    // With no soft-iron lines the matrix is the identity and the correction is off.
    QVERIFY(parsed.record->softIron.isIdentity());
    QVERIFY(!parsed.record->softIronOn);
    QVERIFY(!parsed.record->learned); // a file from before learning: nothing learned
}

void TestCalibrationFile::saveAndLoadThroughAFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.cal"));
    QString error;
    QVERIFY2(calib::saveCalibration(path, sample(), &error), qPrintable(error));
    const calib::ParsedCalibration parsed = calib::loadCalibration(path);
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    QCOMPARE(parsed.record->offset.x, sample().offset.x);
    // Saving does not create missing folders; it fails and names the whole path.
    QVERIFY(!calib::saveCalibration(dir.filePath(QStringLiteral("no/such/dir/x.cal")), sample(),
                                    &error));
    QVERIFY2(error.contains(QLatin1String("no/such/dir/x.cal")), qPrintable(error));
}

void TestCalibrationFile::missingFileNamesIt() {
    const calib::ParsedCalibration parsed =
        calib::loadCalibration(QStringLiteral("/nonexistent/robot.cal"));
    QVERIFY(!parsed.record);
    // The message has to begin with the action and the path, so its start is compared and not just
    // its content.
    QVERIFY2(parsed.error.startsWith(QLatin1String("cannot read /nonexistent/robot.cal")),
             qPrintable(parsed.error));
}

void TestCalibrationFile::anyWhiteSpaceBetweenWords_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("tabs") << "format\t1\noffset\t-65536\t65536\nsoft-iron\ton\n";
    // The carriage return has to count as white space, or the last word would be "on\r", which is
    // neither on nor off.
    QTest::newRow("tabs and spaces, CRLF")
        << "format 1\r\n\toffset \t -65536 65536\r\nsoft-iron on\r\n";
}

void TestCalibrationFile::anyWhiteSpaceBetweenWords() {
    QFETCH(QString, text);
    const calib::ParsedCalibration parsed = calib::parseCalibration(text);
    QVERIFY2(parsed.record, qPrintable(parsed.error));
    QCOMPARE(parsed.record->offset.x, -65536.0); // the limits themselves are allowed
    QCOMPARE(parsed.record->offset.y, 65536.0);
    QVERIFY(parsed.record->softIronOn);
}

// The shared helper has to define the columns "kind" and "error", which the test fetches.
void TestCalibrationFile::loadReadsOnlyFiles_data() {
    notafile::addRows();
}

void TestCalibrationFile::loadReadsOnlyFiles() {
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = notafile::make(dir, QStringLiteral("robot.cal"), kind);
    // An empty path means the object could not be made; stop before loading.
    QVERIFY(!path.isEmpty());
    const QByteArray name = QFile::encodeName(path);

    // Opening a named pipe used to wait for a writer for ever: loaded in a thread, and a
    // writer comes after a while to let it go, so a hang is a failure, not a hung test.
    auto loading = std::async(std::launch::async, [&] { return calib::loadCalibration(path); });
    using namespace std::chrono_literals;
    // Loading gets 3 s; after that it counts as blocked.
    const bool hung = loading.wait_for(3s) != std::future_status::ready;
    // Opening the pipe for writing releases a reader that waits in open, and closing it gives that
    // reader end of file. O_NONBLOCK makes the open fail at once if no reader is there, so this
    // thread cannot block in turn.
    if (hung) {
        // Gone again at once, so that the read that follows ends too.
        ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK));
        // The thread uses path by reference and must end first. The future from std::async would
        // also wait in its destructor, for ever if the reader had not been released.
        loading.wait();
    }
    QVERIFY2(!hung, "loading blocked");
    // The result can be taken from the future only once, so it is kept in a variable.
    const calib::ParsedCalibration parsed = loading.get();
    QVERIFY(!parsed.record);
    QVERIFY2(parsed.error.contains(path) && parsed.error.contains(error), qPrintable(parsed.error));
}

void TestCalibrationFile::saveNeverReplacesANonFile_data() {
    QTest::addColumn<mode_t>("type");
    QTest::addColumn<QString>("error");
    QTest::newRow("named pipe") << mode_t(S_IFIFO) << "is a named pipe (FIFO), not a file";
    // A null device of our own (root may make one): what a typed /dev/null would be.
    QTest::newRow("device") << mode_t(S_IFCHR) << "is a device, not a file";
}

void TestCalibrationFile::saveNeverReplacesANonFile() {
    QFETCH(mode_t, type);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("null"));
    const QByteArray name = QFile::encodeName(path);
    // A named pipe needs no special rights and ignores the device number. Where a device cannot be
    // made, only that row is skipped.
    if (::mknod(name.constData(), type | 0600, type == S_IFCHR ? makedev(1, 3) : 0) != 0)
        QSKIP("cannot make that kind of file here (making a device needs root)");
    QString why;
    QVERIFY(!calib::saveCalibration(path, sample(), &why));
    QVERIFY2(why.contains(path) && why.contains(error), qPrintable(why));
    struct stat info {};
    // lstat looks at the path itself and does not follow a link, so a link put in its place would
    // be noticed as well.
    QVERIFY(::lstat(name.constData(), &info) == 0);
    QCOMPARE(info.st_mode & S_IFMT, type);
    // QDir::System is needed for pipes and devices to be listed. The exact list also shows that
    // the failed save left no temporary file beside the target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
             QStringList{QStringLiteral("null")});
}

void TestCalibrationFile::saveRefusesWhatWouldNotLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.cal"));
    CalibrationRecord r = sample();
    r.offset.x = 1e300; // typed into "+dx"
    QString why;
    // The same value is refused by the parser in malformedFilesSayWhy, so a saved file would be
    // one that cannot be loaded again.
    QVERIFY(!calib::saveCalibration(path, r, &why));
    QVERIFY2(why.contains(QLatin1String("beyond")), qPrintable(why));
    // The refusal has to come before anything is created at the path.
    QVERIFY(!QFileInfo::exists(path));
}

void TestCalibrationFile::learnedRobotRoundTrip() {
    CalibrationRecord r = sample();
    calib::LearnedRobot l;
    // Pairs of speed and rate per unit, in an order that is not sorted, so that a changed order
    // would show at index 2 below.
    l.rates = {{4, 5.1}, {2, 4.9}, {-4, 5.05}, {-2, 4.8}};
    // The mean of the four rates above: (5.1 + 4.9 + 5.05 + 4.8) / 4 = 4.9625.
    l.ratePerUnit = 4.9625;
    l.startSpeed = 2;
    l.startSeconds = 0.25;
    l.deadBand = 2.4;
    l.lagSeconds = 0.155;
    l.coastDegrees = 3.5;
    l.coastSeconds = 0.17;
    l.noiseDegrees = 0.6;
    l.motorShare = 0.08;
    l.motorDegrees = -4.5;
    l.motorForwardX = 6.1;
    l.motorForwardY = 2.05;
    l.motorBackX = 5.9;
    l.motorBackY = 1.95;
    // Negative, and inside the range from -2 to 2 that the parser demands.
    l.wheelBias = -0.155;
    l.seconds = 14.5;
    l.turns = 0.8;
    r.learned = l;
    const QLocale before;
    QLocale::setDefault(QLocale(QStringLiteral("de_DE"))); // "." whatever the locale
    const QString text = calib::calibrationText(r);
    // Put back before the first check, as in roundTripInAnyLocale.
    QLocale::setDefault(before);
    // Each rate has a line of its own, with the speed first and a decimal point even under the
    // German locale.
    QVERIFY2(text.contains(QLatin1String("learned-rate -4 5.05\n")), qPrintable(text));
    const calib::ParsedCalibration parsed = calib::parseCalibration(text);
    // The second condition matters: a record can be valid without learned values, and learned is
    // dereferenced next.
    QVERIFY2(parsed.record && parsed.record->learned, qPrintable(parsed.error));
    const calib::LearnedRobot &got = *parsed.record->learned;
    // Checked before rates[2] is read; a wrong size ends the test here and avoids an index out of
    // range.
    QCOMPARE(int(got.rates.size()), 4);
    QCOMPARE(got.rates[2].speed, -4);
    QCOMPARE(got.rates[2].perUnit, 5.05);
    // One pair for each value of type double, read back and original. A new field of LearnedRobot
    // has to be added here to be covered.
    for (const auto &[a, b] :
         std::initializer_list<std::pair<double, double>>{{got.ratePerUnit, l.ratePerUnit},
                                                          {got.startSeconds, l.startSeconds},
                                                          {got.deadBand, l.deadBand},
                                                          {got.lagSeconds, l.lagSeconds},
                                                          {got.coastDegrees, l.coastDegrees},
                                                          {got.coastSeconds, l.coastSeconds},
                                                          {got.noiseDegrees, l.noiseDegrees},
                                                          {got.motorShare, l.motorShare},
                                                          {got.motorDegrees, l.motorDegrees},
                                                          {got.motorForwardX, l.motorForwardX},
                                                          {got.motorForwardY, l.motorForwardY},
                                                          {got.motorBackX, l.motorBackX},
                                                          {got.motorBackY, l.motorBackY},
                                                          {got.wheelBias, l.wheelBias},
                                                          {got.seconds, l.seconds},
                                                          {got.turns, l.turns}})
        QCOMPARE(a, b);
    // A whole number, so it is compared apart from the list of doubles.
    QCOMPARE(got.startSpeed, 2);
    // The calibration itself unchanged beside it.
    QCOMPARE(parsed.record->offset.x, r.offset.x);
    QVERIFY(parsed.record->softIronOn);
}

QTEST_GUILESS_MAIN(TestCalibrationFile)
#include "test_calibration_file.moc"
