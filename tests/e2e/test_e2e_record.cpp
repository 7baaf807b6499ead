#include "e2e_rig.h"
#include "file_size_limit.h"
#include "scan_recorder.h"
#include "scan_row.h"
#include "sensor_reply.h"
#include "status_line.h"
#include "trace_lines.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The rows of a recording after its header; fails the test if the header is not first.
QList<QByteArray> rowsOf(const QByteArray &file) {
    const QByteArray header(scanrow::kHeader);
    if (!file.startsWith(header))
        return {};
    QList<QByteArray> rows = file.mid(header.size()).split('\n');
    rows.removeLast(); // after the last newline
    return rows;
}

// s1 and s2 as the sensor replies the robot sent carried them, in order.
QList<QPair<int, int>> sensorValues(const QList<QByteArray> &replies) {
    QList<QPair<int, int>> out;
    for (const QByteArray &frame : replies) {
        if (!frame.startsWith("<i:"))
            continue;
        const auto fields = decodeSensorReply(QString::fromLatin1(frame.mid(1, frame.size() - 2)));
        if (fields)
            out.append({fields->s1, fields->s2});
    }
    return out;
}

} // namespace

// Recording runs against the simulator, the program as an operator would start it.
class TestE2eRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedProgramLeavesEveryFinishedRow();
    void fullDiskStopsRecordingRunGoesOn();
    void exchangeLogMatchesTheRobotsTrace();
    void startRefusesWhatIsNotAFile_data();
    void startRefusesWhatIsNotAFile();
    void logIntoAPipeStopsWhenItsReaderDoes_data();
    void logIntoAPipeStopsWhenItsReaderDoes();
    void replayedRunRecordsTheSameReadings();
};

void TestE2eRecord::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eRecord::killedProgramLeavesEveryFinishedRow() {
    E2eRig rig;
    SimRobot &sim = rig.sim;
    const QString pts = sim.start({});
    QVERIFY(pts.startsWith(QLatin1String("/dev/pts/")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));

    QProcess &program = rig.program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(rig.startProgram({"--port", "1=" + pts, "--start", "1", "--record", path}));
    constexpr int kRows = 12;
    QVERIFY2(waitUntil([&] { return rowsOf(contents(path)).size() >= kRows; }, 10000),
             contents(path).constData());
    // Mid-run, at any moment: the kill is not timed to fall between scans.
    program.kill();
    QVERIFY(program.waitForFinished());
    QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    QVERIFY(sim.finish());

    const QByteArray file = contents(path);
    QVERIFY2(file.endsWith('\n'), "the file ends in a whole row");
    const QList<QByteArray> rows = rowsOf(file);
    const QList<QPair<int, int>> sent = sensorValues(sim.replies());
    // Every sensor reply whose scan had ended has its row; only the reply on its way when
    // the program died may be missing.
    QVERIFY2(rows.size() >= kRows, file.constData());
    QVERIFY2(
        rows.size() == sent.size() || rows.size() == sent.size() - 1,
        qPrintable(QStringLiteral("%1 rows, %2 sensor replies").arg(rows.size()).arg(sent.size())));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QList<QByteArray> columns = rows[i].split(',');
        QCOMPARE(columns.size(), 14);
        QCOMPARE(columns.last(), QByteArray("1"));
        QCOMPARE(qMakePair(columns[3].toInt(), columns[4].toInt()), sent[i]);
    }
}

void TestE2eRecord::fullDiskStopsRecordingRunGoesOn() {
    E2eRig rig;
    QVERIFY(rig.launch({}));
    auto recorder = std::make_unique<ScanRecorder>();
    QString error;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    const qint64 size = writeRecordingOfSize(path, scanrow::kHeader, 4096);
    QVERIFY(size > 0);
    QVERIFY2(recorder->open(path, RecordFile::Mode::Append, &error), qPrintable(error));
    QSignalSpy failed(recorder.get(), &ScanRecorder::failed);
    rig.form->setRecorder(std::move(recorder));
    {
        // The recording cannot grow (the serial port's small lock files still can).
        const FileSizeLimit full(size);
        QVERIFY(full.active());
        rig.start();
        QVERIFY(waitUntil([&] { return failed.size() > 0; }, 3000));
    }
    QVERIFY2(failed.first().first().toString().contains(QLatin1String("File too large")),
             qPrintable(failed.first().first().toString()));
    QVERIFY(!rig.form->recorder()->isRecording());
    const QString shown = rig.form->statusLine()->failureText();
    QVERIFY2(shown.contains(QLatin1String("Recording stopped")) && shown.contains(path),
             qPrintable(shown));

    const int readings = readingsRecorded(rig.store());
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= readings + 5; }, 3000));
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
    QCOMPARE(failed.size(), 1);
    QVERIFY(rig.stopAndWaitIdle(3000));
}

void TestE2eRecord::exchangeLogMatchesTheRobotsTrace() {
    E2eRig rig;
    SimRobot &sim = rig.sim;
    const QString pts = sim.start({});
    QVERIFY(pts.startsWith(QLatin1String("/dev/pts/")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("exchanges.log"));

    QProcess &program = rig.program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QVERIFY(rig.startProgram({"--port", "1=" + pts, "--start", "1", "--log", path}));
    const auto sensorReads = [&] { return only(traceLines(contents(path)), "replied").size(); };
    QVERIFY2(waitUntil([&] { return sensorReads() >= 20; }, 10000), contents(path).constData());
    // SIGTERM ends the run as a close does: the robot is stopped, the settings restored.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(sim.finish());

    const QList<TraceLine> log = traceLines(contents(path));
    const QList<TraceLine> trace = traceLines(sim.trace());
    for (const TraceLine &line : log + trace)
        QVERIFY2(line.micros > 0 && !line.event.isEmpty(), line.event.constData());

    QCOMPARE(log.first().event, QByteArray("link-opened"));
    QCOMPARE(log.first().text, pts.toLatin1());
    QCOMPARE(log.last().event, QByteArray("link-closed"));
    QCOMPARE(only(log, "link-greeting").size(), 1);
    QCOMPARE(only(log, "link-greeting").first().text, QByteArray("normal mode"));

    // Both ends saw the same commands and replies, in the same order.
    const QList<TraceLine> sent = only(log, "cmd"), received = only(trace, "cmd");
    const QList<TraceLine> replied = only(log, "replied"), answered = only(trace, "reply");
    QCOMPARE(sent.size(), received.size());
    QCOMPARE(replied.size(), answered.size());
    QCOMPARE(replied.size(), sent.size()); // the simulator answers everything
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QCOMPARE(sent[i].text, received[i].text);
        QCOMPARE(replied[i].text, sent[i].text + ' ' + answered[i].text);
        // One clock for both: a command reaches the robot after it left, a reply the program
        // after the robot sent it.
        QVERIFY(received[i].micros >= sent[i].micros);
        QVERIFY(replied[i].micros >= answered[i].micros);
    }
    QCOMPARE(sent.first().text, QByteArray("[t]"));
    QCOMPARE(sent.last().text, QByteArray("[.r+=2]"));
}

void TestE2eRecord::replayedRunRecordsTheSameReadings() {
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.csv"));
    const QString second = dir.filePath(QStringLiteral("second.csv"));
    // Runs the program against robot-sim with these options, recording into path, until
    // enough() holds; then stops the run.
    const auto recordRun = [](const QStringList &simOptions, const QString &path,
                              const std::function<bool(long long)> &enough, bool turn) {
        E2eRig rig;
        if (!rig.launch(simOptions))
            return false;
        auto recorder = std::make_unique<ScanRecorder>();
        QString error;
        if (!recorder->open(path, RecordFile::Mode::New, &error))
            return false;
        ScanRecorder *kept = recorder.get();
        rig.form->setRecorder(std::move(recorder));
        rig.start();
        if (turn) // the heading moves as well as the noise
            QTest::mouseClick(rig.form->ButtonRight, Qt::LeftButton);
        const bool done = waitUntil([&] { return enough(kept->rows()); }, 8000);
        return rig.stopAndWaitIdle(5000) && done;
    };

    QVERIFY(recordRun(
        {}, first, [](long long rows) { return rows >= 25; }, true));
    const QList<QByteArray> original = rowsOf(contents(first));
    QVERIFY(original.size() >= 25);
    // Played back, the recording runs out and the robot falls silent: one scan more gets
    // nothing.
    QVERIFY(recordRun(
        {"--replay", first}, second, [&](long long rows) { return rows > original.size(); },
        false));
    const QList<QByteArray> replayed = rowsOf(contents(second));
    QVERIFY(replayed.size() > original.size());

    // heading_deg, s1, s2, raw_x, raw_y and reading, row for row.
    const auto sensorColumns = [](const QByteArray &row) {
        const QList<QByteArray> c = row.split(',');
        return c.size() == 14 ? QByteArrayList{c[2], c[3], c[4], c[5], c[6], c[13]}.join(',')
                              : QByteArray("malformed: ") + row;
    };
    for (qsizetype i = 0; i < original.size(); ++i)
        QCOMPARE(sensorColumns(replayed[i]), sensorColumns(original[i]));
    QCOMPARE(sensorColumns(replayed[original.size()]), QByteArray(",,,,,0"));
    // The heading did move, so the rows are not all alike.
    QVERIFY(sensorColumns(original.first()) != sensorColumns(original.last()));
}

void TestE2eRecord::startRefusesWhatIsNotAFile_data() {
    QTest::addColumn<QStringList>("options"); // FIFO stands for a named pipe's path
    QTest::addColumn<QString>("error");
    QTest::newRow("--record") << QStringList{"--record", "FIFO"}
                              << "--record: FIFO is a named pipe (FIFO), not a file";
    QTest::newRow("--log-append") << QStringList{"--log", "FIFO", "--log-append"}
                                  << "--log: FIFO is a named pipe (FIFO), not a file";
    QTest::newRow("--record-append of a device")
        << QStringList{"--record", "/dev/zero", "--record-append"}
        << "--record: /dev/zero is a device, not a file";
    QTest::newRow("--calibration") << QStringList{"--calibration", "FIFO"}
                                   << "--calibration: FIFO is a named pipe (FIFO), not a file";
    QTest::newRow("--calibration of an endless device")
        << QStringList{"--calibration", "/dev/zero"}
        << "--calibration: /dev/zero is a device, not a file";
}

void TestE2eRecord::startRefusesWhatIsNotAFile() {
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    options.replaceInStrings(QStringLiteral("FIFO"), fifo);
    error.replace(QStringLiteral("FIFO is"), fifo + QStringLiteral(" is"));
    QProcess program;
    program.start(QStringLiteral(ROBOT_COMPASS_EXE), options);
    // A named pipe used to hang the program in open() before its window: killed if so.
    const bool finished = program.waitForFinished(5000);
    if (!finished) {
        program.kill();
        program.waitForFinished(5000);
    }
    QVERIFY2(finished, "the program did not end");
    QCOMPARE(program.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QVERIFY2(said.contains(error), qPrintable(said));
}

void TestE2eRecord::logIntoAPipeStopsWhenItsReaderDoes_data() {
    QTest::addColumn<bool>("readerGoes"); // else it stays and never reads
    QTest::addColumn<QString>("said");
    QTest::newRow("reader falls behind")
        << false << "Exchange log stopped: the program reading /dev/stdout does not keep up";
    QTest::newRow("reader goes (| head)")
        << true << "Exchange log stopped: the program reading /dev/stdout has closed it";
}

void TestE2eRecord::logIntoAPipeStopsWhenItsReaderDoes() {
    QFETCH(bool, readerGoes);
    QFETCH(QString, said);
    E2eRig rig;
    SimRobot &sim = rig.sim;
    const QString pts = sim.start({});
    QVERIFY(pts.startsWith(QLatin1String("/dev/pts/")));
    // The program's standard output is a pipe of the smallest size that nobody reads.
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    QVERIFY(::fcntl(ends[1], F_SETPIPE_SZ, 4096) > 0);
    const int out = ends[1];
    QProcess &program = rig.program;
    program.setChildProcessModifier([out] {
        ::dup2(out, STDOUT_FILENO);
        // A write to a closed pipe fails with EPIPE rather than end the process.
        std::signal(SIGPIPE, SIG_IGN);
    });
    QVERIFY(rig.startProgram({"--port", "1=" + pts, "--start", "1", "--log", "/dev/stdout"}));
    ::close(ends[1]);
    if (readerGoes)
        ::close(ends[0]);
    // A few seconds of commands and replies fill 4 KiB.
    QByteArray err;
    QVERIFY2(waitUntil(
                 [&] {
                     err += program.readAllStandardError();
                     return err.contains(said.toUtf8());
                 },
                 20000),
             err.constData());
    // The run went on, and the program still answers: SIGTERM ends it in order.
    QCOMPARE(program.state(), QProcess::Running);
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    if (!readerGoes)
        ::close(ends[0]);
    QVERIFY(sim.finish());
}

QTEST_MAIN(TestE2eRecord)
#include "test_e2e_record.moc"
