// The player without its window: the rows read back, files that are no recording, the time
// line of several runs, seeking, speed, stepping, the exchange log beside it, and that a
// played reading reaches the store and the window's signals while nothing goes to a robot.
#include "compass_scan.h"
#include "fake_serial_port.h"
#include "port_map.h"
#include "recording_index.h"
#include "recording_maker.h"
#include "recording_player.h"
#include "recording_row.h"
#include "run_controller.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// RunController needs a ScanInputs to be built. This one answers false to showRaw and is used by
// the store test alone.
struct NoRaw : ScanInputs {
    bool showRaw() const override { return false; }
};

// Writes text to name inside dir and returns the full path, or an empty string when the file can't
// be opened or not all bytes were written. The QFile closes as it goes out of scope, so the bytes
// are on disk before a caller opens the path.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty text writes 0 bytes and 0 equals its size, so the "empty" row of the refusal test
    // still gets a real file of no length.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return QString();
    return path;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row, so the two must be renamed together.
class TestPlayer : public QObject {
    Q_OBJECT
private slots:
    void rowsReadBackAsWritten_data();
    void rowsReadBackAsWritten();
    void refusesWhatIsNoRecording_data();
    void refusesWhatIsNoRecording();
    void badRowFoundWhilePlayingStopsWithItsLine();
    void runsFollowOneAnotherWithTheirPause();
    void seekHandsOnTheLeadInAndNothingPast();
    void stepHandsOnOneRow();
    void playsAtItsSpeed_data();
    void playsAtItsSpeed();
    void logLinesComeAtTheirTimes();
    void playedReadingsReachTheStoreAndNothingIsSent();
};

void TestPlayer::rowsReadBackAsWritten_data() {
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("offsets");
    QTest::addColumn<qint64>("runMs");
    QTest::newRow("reading with offsets") << true << true << qint64(612);
    QTest::newRow("reading, boxes without a number") << true << false << qint64(3600000);
    // Here the scan keeps its defaults, so the parsed row must give back the default of every
    // value compared below.
    QTest::newRow("no reading") << false << false << qint64(0);
}

// Round trip: scanrow::format writes a row, recordingrow::parse reads it, and the fields are
// compared one by one, so a change to only one side of the format fails here.
void TestPlayer::rowsReadBackAsWritten() {
    QFETCH(bool, reading);
    QFETCH(bool, offsets);
    QFETCH(qint64, runMs);
    ScanValues scan;
    if (reading) {
        scan.reading = true;
        scan.devHeading = 12.3f;
        scan.s1 = -291;
        scan.s2 = 105;
        scan.rawX = 105;
        scan.rawY = 291;
        // Without this block the offsets stay unset and must come back unset. The values fit
        // together when they are set: 105 - 40.25 gives adjX 64.75 and 291 + 0.1 gives adjY 291.1.
        if (offsets) {
            scan.offsetX = -40.25;
            scan.offsetY = 0.1;
        }
        scan.adjX = 64.75f;
        scan.adjY = 291.1f;
        scan.vecAngle = 12.541234f;
        scan.degree = 13;
    }
    char line[scanrow::kMaxRow];
    const std::size_t size = scanrow::format(line, scan, 1798000000315, runMs);
    RecordedScan back;
    QString why;
    // The size counts the newline that ends the row, while parse takes the row without it, hence
    // the - 1.
    QVERIFY2(recordingrow::parse(line, line + size - 1, &back, &why), qPrintable(why));
    QCOMPARE(back.utcMs, 1798000000315LL);
    QCOMPARE(back.runMs, runMs);
    QCOMPARE(back.values.reading, reading);
    QCOMPARE(back.values.devHeading, scan.devHeading);
    QCOMPARE(back.values.s1, scan.s1);
    QCOMPARE(back.values.s2, scan.s2);
    QCOMPARE(back.values.rawY, scan.rawY);
    QCOMPARE(back.values.offsetX, scan.offsetX);
    QCOMPARE(back.values.offsetY, scan.offsetY);
    QCOMPARE(back.values.adjY, scan.adjY);
    QCOMPARE(back.values.vecAngle, scan.vecAngle);
    QCOMPARE(back.values.degree, scan.degree);
}

void TestPlayer::refusesWhatIsNoRecording_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    const QByteArray header(scanrow::kHeader);
    // One valid row of 14 columns, the last being the flag for a reading. The cases below each
    // spoil one thing in a copy of it, so the reason given can only come from that change.
    const QByteArray good = "2026-12-22T10:21:07.315Z,0.612,12.3,-291,105,105,291,-40,25,65,316,"
                            "11.623402,12,1\n";
    QTest::newRow("empty") << QByteArray() << "is empty";
    QTest::newRow("an exchange log")
        << QByteArray("3511021874 link-opened /dev/pts/4\n") << "line 1: it is not the header";
    QTest::newRow("header only") << header << "line 2: the recording has a header but no rows";
    QTest::newRow("too few columns") << header + good + "2026-12-22T10:21:07.415Z,0.712,1,2\n"
                                     << "line 3: 4 columns where a recording has 14";
    QTest::newRow("a bearing past 360")
        << header + QByteArray(good).replace("11.623402", "361") << "line 2: \"bearing_deg\"";
    QTest::newRow("a time that is none")
        << header + QByteArray(good).replace("0.612", "soon") << "line 2: \"run_s\"";
    // The newline in the pattern ties the change to the closing flag. A bare ",1" would also match
    // the start of ",12.3", ",105" and ",11.623402".
    QTest::newRow("values in a row without a reading")
        << header + QByteArray(good).replace(",1\n", ",0\n") << "line 2: \"heading_deg\" holds";
    QTest::newRow("a blank line") << header + good + "\n" + good << "line 3: an empty line";
}

// A refusal must name both the reason and the path, leave no recording open and send no restarted,
// so whatever listens to the player keeps what it shows.
void TestPlayer::refusesWhatIsNoRecording() {
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("bad.csv"), text);
    RecordingPlayer player;
    QSignalSpy restarted(&player, &ReadingSource::restarted);
    QString error;
    QVERIFY(!player.open(path, QString(), &error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(restarted.count(), 0);
    QVERIFY(!player.recording().isOpen());
    // Not a file at all.
    QVERIFY(!player.open(dir.path(), QString(), &error));
    // The error string still holds the message of the refusal before, so this passes only if open
    // writes its own text for a folder.
    QVERIFY2(error.contains(QStringLiteral("not a regular file")), qPrintable(error));
    // filePath only joins the names and creates nothing, so this path is truly absent.
    QVERIFY(!player.open(dir.filePath(QStringLiteral("none.csv")), QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("does not exist")), qPrintable(error));
}

void TestPlayer::badRowFoundWhilePlayingStopsWithItsLine() {
    // Past the rows checked at open: found when it is played, and said with its line.
    RecordingMaker maker;
    // Ten seconds at 250 rows a second make 2500 rows. The bad row has to lie inside them, so this
    // run must grow if kCheckedRows ever comes near 2000.
    maker.run(10, 250);
    const int badRow = RecordingIndex::kCheckedRows + 500;
    // Element 0 is the header, so row n is element n + 1 here and line n + 2 of the file. Joining
    // on the same newline later puts the untouched lines back byte for byte.
    QList<QByteArray> lines = maker.text.split('\n');
    lines[badRow + 1].replace(",1", ",7");
    QTemporaryDir dir;
    const QString path = write(dir, QStringLiteral("cut.csv"), lines.join('\n'));
    RecordingPlayer player;
    QString error;
    QVERIFY2(player.open(path, QString(), &error), qPrintable(error));
    QSignalSpy failed(&player, &ReadingSource::failed);
    QSignalSpy rows(&player, &ReadingSource::scanArrived);
    // The last row is at 9.996 s and the lead-in is ten seconds, so this seek reads from the very
    // first row and has to meet the bad one. A longer recording would need a bad row nearer its
    // end.
    player.seek(player.duration());
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("line %1:").arg(badRow + 2)),
             qPrintable(failed.at(0).at(0).toString()));
    QVERIFY(!player.playing());
}

void TestPlayer::runsFollowOneAnotherWithTheirPause() {
    RecordingMaker maker;
    // The runs hold 400, 300 and 200 rows, so they begin at rows 0, 400 and 700 of 900.
    maker.run(4, 100);
    maker.run(3, 100, 36, 600); // ten minutes later: shown as the longest gap
    maker.run(2, 100, 36, 0.1); // straight after: shown as the shortest
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.csv"));
    QVERIFY(maker.save(path));
    RecordingIndex index;
    QString error;
    QVERIFY2(index.open(path, &error), qPrintable(error));
    QCOMPARE(index.rows(), std::size_t(900));
    QCOMPARE(index.runs().size(), std::size_t(3));
    QCOMPARE(index.runs()[1].firstRow, std::size_t(400));
    QCOMPARE(index.runs()[2].firstRow, std::size_t(700));
    // The pause counts from the last row of run 1, one row step of 0.01 s before that run's 4 s
    // are over: 600 + 0.01. The true pause is kept even though the time line shortens it.
    QVERIFY(std::abs(index.runs()[1].pauseBefore - 600.01) < 0.02);
    // Run 2 starts the longest gap after run 1's last row, run 3 the shortest after run 2's.
    QCOMPARE(index.time(400) - index.time(399), RecordingIndex::kMaxGapSeconds);
    QCOMPARE(index.time(700) - index.time(699), RecordingIndex::kMinGapSeconds);
    // The three runs last 3.99, 2.99 and 1.99 s from first row to last. Between them stand the
    // longest gap, 3 s for the real 600, and the shortest, 0.5 s for the real 0.11.
    QCOMPARE(index.duration(), 3.99 + 3 + 2.99 + 0.5 + 1.99);
    for (std::size_t i = 1; i < index.rows(); ++i)
        QVERIFY(index.time(i) > index.time(i - 1));

    RecordingPlayer player;
    QVERIFY(player.open(path, QString(), &error));
    QSignalSpy runs(&player, &ReadingSource::runBegan);
    QSignalSpy rows(&player, &ReadingSource::scanArrived);
    player.step();
    // Stops once row 400, the first of run 2, has been handed on. That makes 401 rows and a single
    // runBegan, which carries the run's index counted from 0, and the row's own run clock is back
    // at 0.
    while (player.nextRow() < 401)
        player.step();
    QCOMPARE(rows.count(), 401);
    QCOMPARE(runs.count(), 1);
    QCOMPARE(runs.at(0).at(0).toInt(), 1);
    QCOMPARE(player.run(), std::size_t(1));
    QCOMPARE(rows.last().at(0).value<RecordedScan>().runMs, 0LL);
}

void TestPlayer::seekHandsOnTheLeadInAndNothingPast() {
    RecordingMaker maker;
    maker.run(60, 250);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("minute.csv"));
    QVERIFY(maker.save(path));
    RecordingPlayer player;
    QString error;
    QVERIFY(player.open(path, QString(), &error));
    QSignalSpy restarted(&player, &ReadingSource::restarted);
    QSignalSpy rows(&player, &ReadingSource::scanArrived);
    QSignalSpy batches(&player, &ReadingSource::batchEnded);
    player.seek(30);
    QCOMPARE(restarted.count(), 1);
    QCOMPARE(batches.count(), 1);
    QCOMPARE(player.position(), 30.0);
    // The ten seconds before 30 s, 30 s included, and nothing after.
    QCOMPARE(rows.count(), int(RecordingPlayer::kLeadInSeconds * 250) + 1);
    QCOMPARE(rows.first().at(0).value<RecordedScan>().t, 20.0);
    QCOMPARE(rows.last().at(0).value<RecordedScan>().t, 30.0);
    QVERIFY(!player.playing());
    // Near the start the lead-in is what there is; past the end, the end.
    rows.clear();
    player.seek(2);
    // Only two seconds lie before this place, so 2 * 250 + 1 rows come instead of 2501.
    QCOMPARE(rows.count(), 501);
    player.seek(1e9);
    QCOMPARE(player.position(), player.duration());
    QCOMPARE(player.nextRow(), player.recording().rows());
}

void TestPlayer::stepHandsOnOneRow() {
    RecordingMaker maker;
    // Ten rows 0.1 s apart, with every third one holding no reading.
    maker.run(1, 10, 36, 0, 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ten.csv"));
    QVERIFY(maker.save(path));
    RecordingPlayer player;
    QString error;
    QVERIFY(player.open(path, QString(), &error));
    QSignalSpy rows(&player, &ReadingSource::scanArrived);
    player.step();
    player.step();
    player.step();
    QCOMPARE(rows.count(), 3);
    // The first step hands on the row at 0 s, so three steps end at 0.2 s and not at 0.3 s.
    QCOMPARE(player.position(), 0.2);
    QVERIFY(!rows.at(2).at(0).value<RecordedScan>().values.reading); // every third: none
    for (int i = 0; i < 20; ++i)
        player.step();
    QCOMPARE(rows.count(), 10); // and no further than the last row
}

void TestPlayer::playsAtItsSpeed_data() {
    QTest::addColumn<double>("speed");
    QTest::newRow("0.25x") << 0.25;
    QTest::newRow("1x") << 1.0;
    QTest::newRow("16x") << 16.0;
    QTest::newRow("beyond 16x: 16x") << 100.0;
}

void TestPlayer::playsAtItsSpeed() {
    QFETCH(double, speed);
    RecordingMaker maker;
    maker.run(60, 250);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("minute.csv"));
    QVERIFY(maker.save(path));
    RecordingPlayer player;
    QString error;
    QVERIFY(player.open(path, QString(), &error));
    player.setSpeed(speed);
    // setSpeed takes a value past the limit and holds it at kMaxSpeed, so the row for 100 must
    // behave just as the one for 16.
    const double expected = std::min(speed, RecordingPlayer::kMaxSpeed);
    QCOMPARE(player.speed(), expected);
    QSignalSpy rows(&player, &ReadingSource::scanArrived);
    QElapsedTimer wall;
    double wallAtLastChange = 0;
    // The wall clock is read whenever the player reports a change, not after the wait. At 16x a
    // delay of 5 ms between the two would already look like an error of 80 ms in the position.
    connect(&player, &ReadingSource::changed, this,
            [&] { wallAtLastChange = static_cast<double>(wall.nsecsElapsed()) / 1e9; });
    // Started before play, since a change may be reported at once and an elapsed time means
    // nothing on a timer that was never started.
    wall.start();
    player.play();
    // The wait runs the event loop, which playing depends on. Even at 16x it covers only some 6.4
    // s of the minute, so the end of the recording can't cut the measurement short.
    QTest::qWait(400);
    player.pause();
    // The position is the time played at that speed, to within the tick that ended it.
    QVERIFY2(std::abs(player.position() - wallAtLastChange * expected) < 0.002 * expected + 1e-3,
             qPrintable(
                 QStringLiteral("%1 played in %2 s").arg(player.position()).arg(wallAtLastChange)));
    // Playing began at row 0, so equal counts mean that no row was skipped or handed on twice. The
    // next check says that none came before its time.
    QCOMPARE(static_cast<std::size_t>(rows.count()), player.nextRow());
    QCOMPARE(rows.last().at(0).value<RecordedScan>().t <= player.position(), true);
}

void TestPlayer::logLinesComeAtTheirTimes() {
    RecordingMaker maker;
    maker.run(2, 100);
    maker.run(2, 100, 36, 5);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.csv"));
    QVERIFY(maker.save(path));
    // The log counts microseconds on a clock of its own. Each link-opened is laid on the start of
    // a run, so the first cmd falls 0.5 s into run 1 and the last one 1 s into run 2, whatever the
    // pause between the runs.
    const QByteArray log = "1000000 link-opened /dev/pts/4\n"
                           "1500000 cmd [.rT=3]\n"
                           "2500000 link-closed\n"
                           "90000000 link-opened /dev/pts/4\n"
                           "91000000 cmd [t]\n";
    const QString logPath = write(dir, QStringLiteral("run.log"), log);
    RecordingPlayer player;
    QString error;
    QVERIFY2(player.open(path, logPath, &error), qPrintable(error));
    QVERIFY(player.hasLog());
    QSignalSpy lines(&player, &ReadingSource::logLine);
    player.seek(0);
    QCOMPARE(lines.count(), 1); // link-opened, at the run's start
    while (player.position() < 0.49)
        player.step();
    QCOMPARE(lines.count(), 1);
    // This step reaches the row at 0.50 s, the time of the command: 1500000 - 1000000 microseconds
    // after the link opened.
    player.step();
    QCOMPARE(lines.count(), 2);
    QCOMPARE(lines.last().at(1).toString(), QStringLiteral("[.rT=3]"));
    // A seek shows the lines from the new place on, not again those of its lead-in.
    lines.clear();
    player.seek(0.7);
    QCOMPARE(lines.count(), 0);
    const double run2 = player.recording().runs()[1].startT;
    player.seek(run2); // the second run's opening, not its first run's close
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.last().at(0).toString(), QStringLiteral("link-opened"));
    // Goes one row beyond the command, which is due 1 s into the run, so that rounding at exactly
    // 1 s can't decide the result.
    while (player.position() < run2 + 1.01)
        player.step();
    QCOMPARE(lines.last().at(1).toString(), QStringLiteral("[t]"));
    // A log that is no log is refused with its line.
    const QString bad = write(dir, QStringLiteral("bad.log"), "1 cmd [t]\nnot a log\n");
    QVERIFY(!player.open(path, bad, &error));
    QVERIFY2(error.contains(QStringLiteral("line 2")), qPrintable(error));
}

// Joins the player to a RunController by two signals: each scan goes into takeReading, and the end
// of each batch asks for the drawing through showTaken. The fake port shows whether anything was
// opened or written on the way.
void TestPlayer::playedReadingsReachTheStoreAndNothingIsSent() {
    FakeSerialPort port;
    NoRaw inputs;
    RunController run(port, PortMap(), inputs);
    RecordingMaker maker;
    maker.run(5, 100);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("five.csv"));
    QVERIFY(maker.save(path));
    RecordingPlayer player;
    QString error;
    QVERIFY(player.open(path, QString(), &error));
    connect(&player, &ReadingSource::scanArrived, &run,
            [&run](const RecordedScan &scan) { run.takeReading(scan.values); });
    connect(&player, &ReadingSource::batchEnded, &run, &RunController::showTaken);
    QSignalSpy taken(&run, &RunController::readingTaken);
    QSignalSpy drawn(&run, &RunController::drawRequested);
    player.setSpeed(16);
    player.play();
    // Waits in the event loop until the player stops by itself at the last row. Five seconds at
    // 16x take about a third of a second, so the limit is only reached if playing hangs.
    QTRY_VERIFY_WITH_TIMEOUT(!player.playing(), 5000);
    QCOMPARE(taken.count(), 500);
    QVERIFY(drawn.count() >= 1 && drawn.count() < 100); // once a batch, not once a row
    RecordedScan last;
    // Row 499 is the last of the 500. Reading it straight from the recording gives values to hold
    // the store against that did not pass through the signals.
    QVERIFY(player.recording().read(499, &last, &error));
    QCOMPARE(run.store().adjX, last.values.adjX);
    QCOMPARE(run.store().vecAngle, last.values.vecAngle);
    QVERIFY(run.store().haveReading);
    QVERIFY(run.store().dotCount[static_cast<std::size_t>(last.values.degree)] > 0);
    QCOMPARE(port.openCalls, 0);
    QVERIFY(port.written().isEmpty());
    // Taking readings must not count as starting a run, so the controller is still idle after all
    // 500.
    QCOMPARE(run.state(), RunControl::State::Idle);
}

// Supplies main and runs the slots above. A Q_OBJECT class declared in a .cpp file needs its
// generated .moc included after it, or the test won't link.
QTEST_MAIN(TestPlayer)
#include "test_player.moc"
