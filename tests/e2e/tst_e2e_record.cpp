#include "e2e_rig.h"
#include "scan_recorder.h"
#include "scan_row.h"
#include "sensor_reply.h"
#include "status_line.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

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
};

void TestE2eRecord::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eRecord::killedProgramLeavesEveryFinishedRow() {
    SimRobot sim;
    const QString pts = sim.start({});
    QVERIFY(pts.startsWith(QLatin1String("/dev/pts/")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(ROBOT_COMPASS_EXE),
                  {"--port", "1=" + pts, "--start", "1", "--record", path});
    QVERIFY(program.waitForStarted());
    constexpr int kRows = 12;
    QVERIFY2(waitFor([&] { return rowsOf(contents(path)).size() >= kRows; }, 10000),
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
    // /dev/full fails every write with ENOSPC, as a full disk does.
    QVERIFY2(recorder->open(QStringLiteral("/dev/full"), RecordFile::Mode::Replace, &error),
             qPrintable(error));
    QSignalSpy failed(recorder.get(), &ScanRecorder::failed);
    rig.form->setRecorder(std::move(recorder));
    rig.start();
    QVERIFY(waitFor([&] { return failed.size() > 0; }, 3000));
    QVERIFY2(failed.first().first().toString().contains(QLatin1String("No space left on device")),
             qPrintable(failed.first().first().toString()));
    QVERIFY(!rig.form->recorder()->isRecording());
    const QString shown = rig.form->statusLine()->failureText();
    QVERIFY2(shown.contains(QLatin1String("Recording stopped")) &&
                 shown.contains(QLatin1String("/dev/full")),
             qPrintable(shown));

    const int readings = readingsRecorded(rig.store());
    QVERIFY(waitFor([&] { return readingsRecorded(rig.store()) >= readings + 5; }, 3000));
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
    QCOMPARE(failed.size(), 1);
    QVERIFY(rig.stopRun(3000));
}

QTEST_MAIN(TestE2eRecord)
#include "tst_e2e_record.moc"
