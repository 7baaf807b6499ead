/*
 * Checks the CSV recording from the formatting of one row up to the file on disk.
 * `scanrow::format` is compared with rows written out by hand, also under a German locale; then a
 * `ScanRecorder` is opened on a path, fed through `scanDone`, and the file is read back. The rest
 * provoke trouble: files that already exist, a full disk, a deleted folder, a second writer and a
 * row cut in half. A failure while recording raises `failed` once and ends the recording, and
 * whole rows written earlier stay in the file unless the file itself is gone.
 */
#include "german_locale.h"
#include "scan_recorder.h"
#include "scan_row.h"

#include "file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>

Q_DECLARE_METATYPE(ScanValues)

namespace {

constexpr std::int64_t kUtcMs = 1797933657042; // 2026-12-22T10:00:57.042Z

// Fills a scan that has a reading. The raw pair is derived, x from `s2` and y from `s1` with its
// sign turned: `s1` -200 and `s2` 100 give 100 and 200. The adjusted values, bearing and degree
// are taken as passed, and nothing here checks that they fit the offsets.
ScanValues reading(float heading, std::int16_t s1, std::int16_t s2, std::optional<double> ox,
                   std::optional<double> oy, float adjX, float adjY, float bearing, int degree) {
    ScanValues v;
    v.reading = true;
    v.devHeading = heading;
    v.s1 = s1;
    v.s2 = s2;
    v.rawX = s2;
    v.rawY = -static_cast<float>(s1);
    v.offsetX = ox;
    v.offsetY = oy;
    v.adjX = adjX;
    v.adjY = adjY;
    v.vecAngle = bearing;
    v.degree = degree;
    return v;
}

struct RowCase {
    const char *name;
    ScanValues scan;
    // The wall clock and the time since the run began, both in milliseconds; `format` prints the
    // second as seconds with three decimals, so 61234 becomes `61.234`.
    std::int64_t utcMs, runMs;
    const char *line;
};

// Rows written out by hand: the columns, "." as the decimal point, shortest single values.
const std::vector<RowCase> &rowCases() {
    // The cases cover numbers whose text is easy to get wrong. 0.1f must print as `0.1`, not as
    // the longer digits of its value widened to double; a missing offset leaves its field empty;
    // `s2` -32768 is the lowest 16-bit value; 951868799999 falls one millisecond before 1 March
    // 2000, on a leap day. The list is static, so references into it stay valid for the whole run.
    static const std::vector<RowCase> cases = {
        {"reading with offsets",
         reading(123.4f, -200, 100, -40.5, 25.0, 59.5f, 225.0f, 14.8125f, 15), kUtcMs, 61234,
         "2026-12-22T10:00:57.042Z,61.234,123.4,-200,100,100,200,-40.5,25,59.5,225,14.8125,15,"
         "1\n"},
        {"offset boxes without numbers",
         reading(0.1f, 300, -32768, std::nullopt, std::nullopt, 7.25f, -8.0f, 359.75f, 359), kUtcMs,
         5, "2026-12-22T10:00:57.042Z,0.005,0.1,300,-32768,-32768,-300,,,7.25,-8,359.75,359,1\n"},
        {"tiny and huge offsets", reading(359.9f, 1, 2, 1e-300, -1.5e300, 2.0f, -1.0f, 0.0f, 0), 0,
         0, "1970-01-01T00:00:00.000Z,0.000,359.9,1,2,2,-1,1e-300,-1.5e+300,2,-1,0,0,1\n"},
        {"no reading", ScanValues{}, 951868799999, 3600000,
         "2000-02-29T23:59:59.999Z,3600.000,,,,,,,,,,,,0\n"},
    };
    return cases;
}

QByteArray formatted(const RowCase &c) {
    char buffer[scanrow::kMaxRow];
    return QByteArray(buffer,
                      static_cast<qsizetype>(scanrow::format(buffer, c.scan, c.utcMs, c.runMs)));
}

// A file that cannot be opened gives a marker instead of an empty array, so it is not mistaken for
// an existing but empty file.
QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// `QVERIFY` returns from this helper only, so after a failure the calling test runs on, though it
// is marked as failed. The file is closed on return, so the bytes are there before a recorder
// opens it.
void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

const QByteArray kHeader(scanrow::kHeader);
// Ends its row in `12.5,-10,20,20,10,1,2,21,12,60.25,60,1`, the tail several tests look for: raw
// 20 and 10 plus the offsets 1 and 2 give 21 and 12.
const ScanValues kScan = reading(12.5f, -10, 20, 1.0, 2.0, 21.0f, 12.0f, 60.25f, 60);

} // namespace

class TestScanRecorder : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void header();
    void rowFormat_data();
    void rowFormat();
    void localeDoesNotChangeRows();
    void existingFile_data();
    void existingFile();
    void rowsFollowScans();
    void fullDiskStopsRecording();
    void deletedFolderStopsRecording();
    void failedWriteLeavesNoHalfRow();
    void secondWriterRefused_data();
    void secondWriterRefused();
    void takeBackKeepsOthersRows();
    void cutRowIsEndedBeforeAppending();
};

void TestScanRecorder::initTestCase() {
    QLocale::setDefault(QLocale::c());
}

void TestScanRecorder::header() {
    // Counting commas works because no field contains one: 13 commas make 14 columns. The rows
    // must have as many, also the one without a reading, whose eleven value fields are empty but
    // present.
    QCOMPARE(kHeader.count(',') + 1, 14);
    QVERIFY(kHeader.endsWith('\n'));
    for (const RowCase &c : rowCases())
        QCOMPARE(formatted(c).count(','), kHeader.count(','));
}

void TestScanRecorder::rowFormat_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < rowCases().size(); ++i)
        QTest::newRow(rowCases()[i].name) << static_cast<int>(i);
}

void TestScanRecorder::rowFormat() {
    QFETCH(int, index);
    const RowCase &c = rowCases()[static_cast<std::size_t>(index)];
    QCOMPARE(formatted(c), QByteArray(c.line));
}

void TestScanRecorder::localeDoesNotChangeRows() {
    // Must live until the end of the test, so that the row written through the recorder is
    // formatted under this locale too.
    GermanLocale german;
    if (!german.active())
        QSKIP("cannot build the de_DE locale here (localedef or the locales package missing)");
    // The locale really is in force: the C library itself now writes a comma.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    QCOMPARE(QByteArray(probe), QByteArray("1,5"));

    for (const RowCase &c : rowCases())
        QCOMPARE(formatted(c), QByteArray(c.line));

    // And through the recorder to the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("de.csv"));
    ScanRecorder recorder;
    QString error;
    QVERIFY2(recorder.open(path, RecordFile::Mode::New, &error), qPrintable(error));
    recorder.scanDone(kScan);
    const QList<QByteArray> lines = contents(path).split('\n');
    QCOMPARE(lines.size(), 3);
    // The first two fields depend on the clock and are cut off. The time stamp fills positions 0
    // to 23 and its comma is at 24, so the search from 25 finds the comma after the run seconds.
    QCOMPARE(lines[1].mid(lines[1].indexOf(',', 25)),
             QByteArray(",12.5,-10,20,20,10,1,2,21,12,60.25,60,1"));
}

void TestScanRecorder::existingFile_data() {
    QTest::addColumn<QByteArray>("before"); // empty: no file at all
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<RecordFile::Mode>("mode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QByteArray>("kept"); // what the file begins with afterwards

    const QByteArray recording = kHeader + "2026-12-22T10:00:57.042Z,0.100,,,,,,,,,,,,0\n";
    const QByteArray foreign = "my notes\n";
    using M = RecordFile::Mode;
    QTest::newRow("new file") << QByteArray() << false << M::New << true << kHeader;
    QTest::newRow("new: existing recording refused")
        << recording << true << M::New << false << recording;
    QTest::newRow("new: existing empty file refused")
        << QByteArray() << true << M::New << false << QByteArray();
    QTest::newRow("append: no file yet") << QByteArray() << false << M::Append << true << kHeader;
    // `kept` is the old recording alone: `existingFile` allows just one more line after it, so a
    // second header would fail the test.
    QTest::newRow("append to a recording") << recording << true << M::Append << true << recording;
    QTest::newRow("append to an empty file")
        << QByteArray() << true << M::Append << true << kHeader;
    QTest::newRow("append to a foreign file refused")
        << foreign << true << M::Append << false << foreign;
    QTest::newRow("replace a foreign file") << foreign << true << M::Replace << true << kHeader;
}

void TestScanRecorder::existingFile() {
    QFETCH(QByteArray, before);
    QFETCH(bool, fileExists);
    QFETCH(RecordFile::Mode, mode);
    QFETCH(bool, opens);
    QFETCH(QByteArray, kept);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    if (fileExists)
        writeFile(path, before);

    ScanRecorder recorder;
    QString error;
    QCOMPARE(recorder.open(path, mode, &error), opens);
    QCOMPARE(recorder.isRecording(), opens);
    // Called after a refused open as well: it must then write nothing, which the comparison with
    // `before` shows.
    recorder.scanDone(kScan);
    const QByteArray after = contents(path);
    if (!opens) {
        QVERIFY2(!error.isEmpty(), "a refusal says why");
        QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(after, before);
        return;
    }
    QVERIFY2(after.startsWith(kept), after.constData());
    const QByteArray added = after.mid(kept.size());
    QCOMPARE(added.count('\n'), 1);
    QVERIFY2(added.endsWith(",12.5,-10,20,20,10,1,2,21,12,60.25,60,1\n"), added.constData());
}

void TestScanRecorder::rowsFollowScans() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ScanRecorder recorder;
    QString error;
    QVERIFY(recorder.open(path, RecordFile::Mode::New, &error));
    // Nothing is written before the first scan, and each scan's row is in the file as soon
    // as scanDone returns.
    QCOMPARE(contents(path), QByteArray());
    // Moves the start 1.5 seconds into the past, so the run column has a known lower bound; the
    // upper bound of 10 below leaves room for a slow machine.
    recorder.setRunStart(ScanRecorder::Clock::now() - std::chrono::milliseconds(1500));
    recorder.scanDone(kScan);
    // Two lines after one scan: the header is written together with the first row.
    QCOMPARE(contents(path).count('\n'), 2);
    recorder.scanDone(ScanValues{});
    const QList<QByteArray> lines = contents(path).split('\n');
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0] + '\n', kHeader);
    QVERIFY2(lines[1].endsWith(",1") && lines[2].endsWith(",,,,,,,,,,,0"), lines[2].constData());
    const QRegularExpression utc(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,(\d+\.\d{3}),)"));
    const QRegularExpressionMatch m = utc.match(QString::fromLatin1(lines[1]));
    QVERIFY2(m.hasMatch(), lines[1].constData());
    const double runSeconds = m.captured(1).toDouble();
    QVERIFY2(runSeconds >= 1.5 && runSeconds < 10, qPrintable(m.captured(1)));
    QCOMPARE(recorder.rows(), 2);
}

void TestScanRecorder::fullDiskStopsRecording() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ScanRecorder recorder;
    QSignalSpy failed(&recorder, &ScanRecorder::failed);
    QString error;
    QVERIFY2(recorder.open(path, RecordFile::Mode::New, &error), qPrintable(error));
    {
        const FileSizeLimit full(0); // a disk with no room left
        QVERIFY(full.active());
        recorder.scanDone(kScan);
    }
    QCOMPARE(failed.size(), 1);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(path) && message.contains(QLatin1String("File too large")) &&
                 message.contains(QLatin1String("The rows before are saved")),
             qPrintable(message));
    QVERIFY(!recorder.isRecording());
    recorder.scanDone(kScan);
    QCOMPARE(failed.size(), 1); // stopped: said once
    QCOMPARE(recorder.rows(), 0);
}

void TestScanRecorder::deletedFolderStopsRecording() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("usb"));
    QVERIFY(QDir().mkpath(folder));
    ScanRecorder recorder;
    QSignalSpy failed(&recorder, &ScanRecorder::failed);
    QString error;
    QVERIFY(recorder.open(folder + QStringLiteral("/run.csv"), RecordFile::Mode::New, &error));
    recorder.scanDone(kScan);
    QCOMPARE(failed.size(), 0);
    // Writes into a deleted file still succeed, and every row from then on would be lost.
    QVERIFY(QDir(folder).removeRecursively());
    recorder.scanDone(kScan);
    QCOMPARE(failed.size(), 1);
    // The rows went with the file: the message does not claim they are saved.
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(QLatin1String("deleted")) &&
                 message.contains(QLatin1String("rows written into it went with it")) &&
                 !message.contains(QLatin1String("saved")),
             qPrintable(message));
    QVERIFY(!recorder.isRecording());
}

void TestScanRecorder::failedWriteLeavesNoHalfRow() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ScanRecorder recorder;
    QSignalSpy failed(&recorder, &ScanRecorder::failed);
    QString error;
    QVERIFY(recorder.open(path, RecordFile::Mode::New, &error));
    recorder.scanDone(kScan);
    // The size up to the end of the last whole row. The limit below lets ten more bytes in, far
    // less than a row, so the recorder has to cut the file back to this size.
    const qint64 whole = QFileInfo(path).size();

    // A file size limit lets the next row's write go through only in part, as a disk that
    // fills up mid-row does.
    {
        const FileSizeLimit limit(whole + 10);
        QVERIFY(limit.active());
        recorder.scanDone(kScan);
    }

    QCOMPARE(failed.size(), 1);
    QCOMPARE(QFileInfo(path).size(), whole);
    QVERIFY(contents(path).endsWith('\n'));
}

// `New` is left out, because it is refused for an existing file anyway and would not show the lock
// at work.
void TestScanRecorder::secondWriterRefused_data() {
    QTest::addColumn<RecordFile::Mode>("mode");
    QTest::newRow("append") << RecordFile::Mode::Append;
    QTest::newRow("replace") << RecordFile::Mode::Replace;
}

void TestScanRecorder::secondWriterRefused() {
    QFETCH(RecordFile::Mode, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ScanRecorder first;
    QString error;
    QVERIFY(first.open(path, RecordFile::Mode::New, &error));
    first.scanDone(kScan);
    const QByteArray before = contents(path);

    // Another program would be refused just the same: the lock is on the open file.
    ScanRecorder second;
    QVERIFY(!second.open(path, mode, &error));
    QVERIFY2(error.contains(QStringLiteral("%1 is being written by another program (process %2)")
                                .arg(path)
                                .arg(QCoreApplication::applicationPid())),
             qPrintable(error));
    first.scanDone(kScan);
    // With H for the header and R for a row, `before` is H + R and the file must now be H + 2R,
    // which is 2(H + R) - H. This needs rows of equal length, so the run seconds must stay below
    // 10.
    QCOMPARE(contents(path).size(), 2 * before.size() - kHeader.size());
    QVERIFY(contents(path).startsWith(before));

    first.stop(); // and the file is free again
    QVERIFY2(second.open(path, RecordFile::Mode::Append, &error), qPrintable(error));
}

void TestScanRecorder::takeBackKeepsOthersRows() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    ScanRecorder recorder;
    QSignalSpy failed(&recorder, &ScanRecorder::failed);
    QString error;
    QVERIFY(recorder.open(path, RecordFile::Mode::New, &error));
    recorder.scanDone(kScan);
    // A writer that takes no lock (a script's `>>`) adds a row of its own.
    const QByteArray foreign = "2026-12-22T10:00:58.000Z,1.000,,,,,,,,,,,,0\n";
    {
        QFile other(path);
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Append));
        QCOMPARE(other.write(foreign), foreign.size());
    }
    // Includes the foreign row, which the recorder did not write. Cutting the file back to the
    // length it had after the recorder's own last row would remove that row too; just the bytes of
    // the failed write may go.
    const QByteArray before = contents(path);
    QVERIFY(before.endsWith(foreign));
    {
        const FileSizeLimit limit(before.size() + 10); // the disk fills up mid-row
        QVERIFY(limit.active());
        recorder.scanDone(kScan);
    }
    QCOMPARE(failed.size(), 1);
    // Our cut row is gone again, the other row is still there.
    QCOMPARE(contents(path), before);
}

void TestScanRecorder::cutRowIsEndedBeforeAppending() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    // A writer stopped by its file size limit (SIGXFSZ) in the middle of a row.
    const QByteArray cut = kHeader + "2026-12-22T10:00:57.042Z,0.1";
    writeFile(path, cut);
    ScanRecorder recorder;
    // Here `open` succeeds and still fills the string: it carries a notice for the user, not an
    // error.
    QString note;
    QVERIFY2(recorder.open(path, RecordFile::Mode::Append, &note), qPrintable(note));
    QVERIFY2(note.contains(QLatin1String("ended in a cut line")) &&
                 note.contains(QLatin1String("start on a line of their own")),
             qPrintable(note));
    recorder.scanDone(kScan);
    const QByteArray after = contents(path);
    // The cut row is closed with a newline rather than removed; without the newline the new row
    // would run on from `0.1` and both would be unreadable.
    QVERIFY2(after.startsWith(cut + '\n'), after.constData());
    const QList<QByteArray> lines = after.split('\n');
    // Header, cut row, new row and the empty piece after the last newline; hence `lines[2]` is the
    // new row and must be complete.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[2].count(','), kHeader.count(','));

    // A file that ends in a whole row gets no note and no empty line.
    recorder.stop();
    QVERIFY(recorder.open(path, RecordFile::Mode::Append, &note));
    // `note` still held the earlier text, so a successful `open` with nothing to say must clear
    // it.
    QCOMPARE(note, QString());
    recorder.scanDone(kScan);
    QCOMPARE(contents(path).count("\n\n"), 0);
}

QTEST_GUILESS_MAIN(TestScanRecorder)
#include "test_scan_recorder.moc"
