// The Plot window and the player in the program: "Plot…" and Ctrl+P, a live run's readings
// kept for the plot, and a recording played through the windows while the port stays shut
// (the robot's end of the line sees not a byte) and "Start" waits.
#include "calibration_in_use.h"
#include "console_log.h"
#include "console_rig.h"
#include "player_window.h"
#include "plot_link.h"
#include "plot_window.h"
#include "recording_maker.h"
#include "recording_player.h"
#include "status_line.h"
#include "steering_link.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

class TestPlotPlayer : public QObject {
    Q_OBJECT
private slots:
    void plotButtonAndKeyOpenThePlot();
    void liveReadingsAreKeptForThePlot();
    void recordingPlaysThroughTheWindowsAndNothingIsSent();
    void playingIsRefusedDuringARunAndForABadFile();
    void logLinesShowInTheLogWindow();
};

void TestPlotPlayer::plotButtonAndKeyOpenThePlot() {
    ConsoleRig rig;
    // Looked up by object name, so renaming the button in the status line breaks this test.
    auto *button = rig.form->statusLine()->findChild<QPushButton *>(QStringLiteral("ButtonPlot"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Plot…"));
    QCOMPARE(button->accessibleName(), QStringLiteral("Plot…"));
    QVERIFY(button->toolTip().contains(QStringLiteral("Ctrl+P")));
    // The window is made on first use, hence null until the key is pressed.
    QVERIFY(!rig.form->plot().window());
    QVERIFY(QTest::qWaitForWindowExposed(rig.form.get()));
    QTest::keyClick(rig.form.get(), Qt::Key_P, Qt::ControlModifier);
    QVERIFY(rig.form->plot().window());
    QVERIFY(rig.form->plot().window()->isVisible());
    // Hidden, not destroyed: the key tested the first opening, the button now has to bring an
    // existing window back.
    rig.form->plot().window()->hide();
    button->click();
    QVERIFY(rig.form->plot().window()->isVisible());
}

void TestPlotPlayer::liveReadingsAreKeptForThePlot() {
    ConsoleRig rig;
    QVERIFY(rig.startScanning(QStringLiteral("10")));
    QVERIFY(waitUntil([&] { return rig.form->plot().buffer().size() >= 5; }, 5000));
    // No events run from here to the comparisons, so the newest sample and the store still belong
    // to the same scan.
    const PlotSample &s = rig.form->plot().buffer().newest();
    QCOMPARE(s.rawX, rig.store().rawX);
    QCOMPARE(s.bearing, rig.store().vecAngle);
    // NaN stands for "no heading" and is unequal even to itself, so it is asked for with isnan.
    QVERIFY(std::isnan(s.heading)); // not steering
    QVERIFY(rig.stopAndWaitIdle());
}

void TestPlotPlayer::recordingPlaysThroughTheWindowsAndNothingIsSent() {
    ConsoleRig rig;
    RecordingMaker maker;
    // 3 s at 100 rows a second make 300 rows, numbered 0 to 299; the counts below rest on that.
    maker.run(3, 100, 120); // a turn of 360° at 120°/s: the calibration sees every degree
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turn.csv"));
    QVERIFY(maker.save(path));
    // The port is never opened, looked at every few milliseconds while it plays.
    bool portOpened = false;
    QTimer watch;
    // The flag is never reset, so an opening that has ended again before the check is still
    // remembered.
    connect(&watch, &QTimer::timeout, this, [&] { portOpened |= rig.form->MSComm1.isOpen(); });
    watch.start(2);

    QString error;
    QVERIFY2(rig.form->plot().play(path, QString(), &error), qPrintable(error));
    QVERIFY(rig.form->plot().playing());
    // Lets events run for a while, so that a late update enabling "Start" or hiding a window would
    // show.
    QTest::qWait(300); // and so they stay
    QVERIFY(!rig.form->StartButton->isEnabled());
    QVERIFY(rig.form->compass()->isVisible());
    QVERIFY(rig.form->plot().playerWindow()->isVisible());
    // At 16 times the pace the 3 s take about 0.2 s, well inside the limit of the wait.
    rig.form->plot().player()->setSpeed(16);
    // The player reaching its end does not yet free the port: "Start" is still without effect
    // below, until the player window is closed.
    QVERIFY(waitUntil([&] { return !rig.form->plot().player()->playing(); }, 5000));
    QCOMPARE(rig.form->statusLine()->linkText(),
             QStringLiteral("Playing turn.csv: 3.0 s of 3.0 s"));
    // Through the windows: the readouts' store, the history, the plot, the calibration's
    // samples and the Steering window's heading.
    RecordedScan last;
    QVERIFY(rig.form->plot().player()->recording().read(299, &last, &error));
    QCOMPARE(rig.store().vecAngle, last.values.vecAngle);
    // The history may lack up to ten of the 300 scans; the plot's buffer must hold exactly all of
    // them.
    QVERIFY(readingsRecorded(rig.store()) >= 290);
    QCOMPARE(rig.form->plot().buffer().size(), std::size_t(300));
    QVERIFY(rig.form->calibration().points().size() >= 300);
    // Must come before the next line, which dereferences the optional; a failed QVERIFY leaves the
    // function.
    QVERIFY(rig.form->steering().control().heading().has_value());
    QVERIFY(std::abs(*rig.form->steering().control().heading() - last.values.vecAngle) < 1e-3);
    // No automatic mode starts: no run is scanning.
    QString why;
    QVERIFY(!rig.form->steering().control().turnTo(90, &why));
    // "Start" and Enter in "Port" do nothing while it plays.
    rig.form->Module1Port->setText(QStringLiteral("1"));
    QTest::mouseClick(rig.form->StartButton, Qt::LeftButton);
    QTest::keyClick(rig.form->Module1Port, Qt::Key_Return);
    // A start set off by the click or by Enter gets time to show in the run state.
    QTest::qWait(100);
    QCOMPARE(rig.form->runState(), RunControl::State::Idle);
    QVERIFY(!portOpened);
    // Three witnesses agree: the port object, the exchange and the robot's end of the line.
    QVERIFY(!rig.form->exchange().connected());
    QVERIFY(rig.peer.commands().isEmpty());

    // Closed, the program is as before it played.
    rig.form->plot().playerWindow()->ButtonClose->click();
    // Playing may end in a later event than the click, so it is waited for before the state is
    // compared.
    QVERIFY(waitUntil([&] { return !rig.form->plot().playing(); }, 2000));
    QCOMPARE(rig.idleMismatch(), QString());
    QCOMPARE(rig.form->statusLine()->linkText(), QStringLiteral("Idle"));
    // The recording's samples are dropped, so they cannot mix with those of the next live run.
    QCOMPARE(rig.form->plot().buffer().size(), std::size_t(0));
    // And a run starts again.
    QVERIFY(rig.startScanning());
    QVERIFY(rig.stopAndWaitIdle());
}

// Each refusal has a single cause: first a good file while a run is on, then a bad file with the
// run stopped. Both must give their reason in error and leave nothing playing.
void TestPlotPlayer::playingIsRefusedDuringARunAndForABadFile() {
    ConsoleRig rig;
    RecordingMaker maker;
    maker.run(1, 10);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("short.csv"));
    QVERIFY(maker.save(path));
    QVERIFY(rig.startScanning());
    QString error;
    QVERIFY(!rig.form->plot().play(path, QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("a run is on")), qPrintable(error));
    QVERIFY(!rig.form->plot().playing());
    QVERIFY(rig.stopAndWaitIdle());
    QFile bad(dir.filePath(QStringLiteral("notes.csv")));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("name,value\nx,1\n");
    bad.close();
    QVERIFY(!rig.form->plot().play(bad.fileName(), QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("line 1")), qPrintable(error));
    QVERIFY(rig.form->StartButton->isEnabled());
}

// Taken as microseconds from the link's opening, the command at 1500000 falls at 0.5 s and the
// time-out at 2000000 at 1.0 s. Halting just past 0.7 s and 1.1 s therefore shows one entry, then
// two.
void TestPlotPlayer::logLinesShowInTheLogWindow() {
    ConsoleRig rig;
    RecordingMaker maker;
    maker.run(2, 50);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(maker.save(path));
    const QString logPath = dir.filePath(QStringLiteral("run.log"));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::WriteOnly));
    log.write("1000000 link-opened /dev/pts/4\n"
              "1100000 cmd [[iC0=2]]\n"
              "1100300 replied [[iC0=2]] <ok>\n"
              "1500000 cmd [=10,10]\n"
              "1500400 replied [=10,10] <ok>\n"
              "2000000 timed-out [s]\n");
    // Closing flushes the buffered lines to disk before play() reads the file.
    log.close();
    QString error;
    QVERIFY2(rig.form->plot().play(path, logPath, &error), qPrintable(error));
    RecordingPlayer &player = *rig.form->plot().player();
    // Paused and rewound, the recording moves by step() and not by the clock, so the halts below
    // do not depend on the machine's speed.
    player.pause();
    player.seek(0);
    // Rows are 0.02 s apart, so the loop stops at the first one at or just past 0.7 s, well before
    // 1.0 s.
    while (player.position() < 0.7)
        player.step();
    const ConsoleLog &entries = rig.form->consoleLog();
    QCOMPARE(entries.rowCount(), 1); // the scan's exchange is not listed
    QCOMPARE(entries.entry(0).command, QStringLiteral("[=10,10]"));
    QCOMPARE(entries.entry(0).reply, QStringLiteral("<ok>"));
    QCOMPARE(entries.entry(0).result, ConsoleLog::Result::InTime);
    while (player.position() < 1.1)
        player.step();
    QCOMPARE(entries.rowCount(), 2);
    QCOMPARE(entries.entry(entries.rowCount() - 1).result, ConsoleLog::Result::NoReply);
    // Locals are destroyed in reverse order, the folder before the rig; playing is ended here
    // while its files still exist.
    rig.form->plot().closePlayer();
}

QTEST_MAIN(TestPlotPlayer)
#include "test_plot_player.moc"
