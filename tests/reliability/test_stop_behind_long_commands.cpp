#include "reliability_support.h"

#include "command_exchange.h"
#include "exchange_observer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

namespace {

// A robot that reads a little slower than the line carries: it falls behind a program that
// sends long commands one after another.
constexpr int kRobotBytesPerSecond = 11000;
// How long such a robot takes to read the longest frame the program sends.
constexpr qint64 kLongestFrameMs =
    qint64{CommandExchange::kMaxFrameBytes} * 1000 / kRobotBytesPerSecond;
// What a loaded test machine may add before a command shows up at the robot.
constexpr qint64 kSchedulingSlackMs = 400;
// As the README advises for long commands: send them in parts.
constexpr int kConsoleCommands = 16;
constexpr int kMsBeforeTheStop = 4000;

enum class Ending {
    DrivePadStop, // the drive pad's "Stop"
    SpaceKey,     // Space, the drive pad's "Stop" from the keyboard
    RunStop,      // the run's "Stop": the closing sequence
    WindowClose,  // the window closed during the run: the run stops
    Shutdown,     // SIGTERM, served through the event loop as a close of the program
};

// When the program took "[s]" to be answered, and whether it was.
struct StopSeen : ExchangeObserver {
    void commandSent(const QByteArray &) override {}
    void commandEnded(const QByteArray &frame, ExchangeOutcome outcome, const QString &) override {
        if (frame == "[s]" && endedAfter < 0 && clock.isValid()) {
            endedAfter = clock.elapsed();
            replied = outcome == ExchangeOutcome::Replied;
        }
    }
    void linkEvent(LinkEvent, const QString &) override {}

    QElapsedTimer clock;
    qint64 endedAfter = -1;
    bool replied = false;
};

} // namespace

Q_DECLARE_METATYPE(Ending)

// "Left" pressed, then the longest console command sent again and again, against a robot
// that reads slower than the line: a stop (the pad's, the run's, a close, a signal) reaches
// the robot after at most the one command on the line, and a reply that came late for an
// earlier command is never taken for the stop's.
class TestStopBehindLongCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stopReachesTheRobot_data();
    void stopReachesTheRobot();
};

void TestStopBehindLongCommands::initTestCase() {
    // The shutdown row closes the window; that must not end the test program's loops.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PtyPeer().isValid());
}

void TestStopBehindLongCommands::stopReachesTheRobot_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("drive pad Stop") << Ending::DrivePadStop;
    QTest::newRow("Space") << Ending::SpaceKey;
    QTest::newRow("run Stop") << Ending::RunStop;
    QTest::newRow("window closed") << Ending::WindowClose;
    QTest::newRow("shutdown (SIGTERM)") << Ending::Shutdown;
}

void TestStopBehindLongCommands::stopReachesTheRobot() {
    QFETCH(Ending, ending);
    StopSeen stopSeen; // outlives the window, which tells it of its closing
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.addExchangeObserver(&stopSeen);
    QVERIFY(rig.startScanning(QStringLiteral("100")));
    rig.peer.setReadRate(kRobotBytesPerSecond);
    rig.peer.setReading(PtyPeer::Reading::AtLineRate);
    const int mark = int(rig.peer.commands().size());

    QTest::mouseClick(form.ButtonLeft, Qt::LeftButton);
    const QString longest(int(CommandExchange::kMaxBodyLength), QLatin1Char('c'));
    for (int i = 0; i < kConsoleCommands; ++i) {
        form.TextCmdDebug->setText(longest);
        QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    }
    QTest::qWait(kMsBeforeTheStop);
    if (ending == Ending::SpaceKey) {
        // The keys drive while the window, not a control of it, has the focus.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.setFocus();
    }
    // The robot is turning: "Left" went out ahead of the console commands.
    QVERIFY(rig.commandsSince(mark).contains("=-4,4"));
    QVERIFY(!rig.commandsSince(mark).contains("s"));

    QElapsedTimer sinceStop;
    qint64 stopArrivedAfter = -1;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body == "s" && stopArrivedAfter < 0)
            stopArrivedAfter = sinceStop.elapsed();
    });
    sinceStop.start();
    stopSeen.clock.start();
    switch (ending) {
    case Ending::DrivePadStop:
        QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
        break;
    case Ending::SpaceKey:
        QTest::keyClick(&form, Qt::Key_Space);
        break;
    case Ending::RunStop:
        QTest::mouseClick(form.QuitButton, Qt::LeftButton);
        break;
    case Ending::WindowClose:
        form.close();
        break;
    case Ending::Shutdown:
        form.requestShutdown();
        break;
    }
    // Long enough for every queued command to drain: what the robot has not got by then,
    // it never gets.
    waitUntil([&] { return stopArrivedAfter >= 0 && stopSeen.endedAfter >= 0; },
              kConsoleCommands * (kLongestFrameMs + 100));
    qInfo("\"s\" reached the robot %lld ms after the stop; the program took it as %s after %lld ms",
          stopArrivedAfter, stopSeen.replied ? "answered" : "unanswered", stopSeen.endedAfter);
    QVERIFY2(stopArrivedAfter >= 0, "the robot never got \"s\"");
    QVERIFY2(
        stopArrivedAfter <= kLongestFrameMs + kSchedulingSlackMs,
        qPrintable(
            QStringLiteral("\"s\" reached the robot %1 ms after the stop").arg(stopArrivedAfter)));
    // A reply is believed only once the robot has the stop: it cannot answer it before.
    QVERIFY(stopSeen.endedAfter >= 0);
    if (stopSeen.replied)
        QVERIFY2(stopSeen.endedAfter >= stopArrivedAfter,
                 qPrintable(QStringLiteral("\"s\" taken as answered after %1 ms, received after %2")
                                .arg(stopSeen.endedAfter)
                                .arg(stopArrivedAfter)));
    // Nothing drove the robot after its stop.
    const QList<QByteArray> sent = rig.commandsSince(mark);
    const qsizetype stop = sent.indexOf("s");
    for (qsizetype i = stop; i < sent.size(); ++i)
        QVERIFY2(!sent[i].startsWith('='), sent[i].constData());

    if (ending == Ending::DrivePadStop || ending == Ending::SpaceKey) {
        // The run goes on; the console commands still follow the stop, in order.
        QVERIFY(form.exchange().connected());
        QVERIFY(rig.waitOperatorCommands(kConsoleCommands * (kLongestFrameMs + 600)));
        return;
    }
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }, 10000));
    QCOMPARE(sent.mid(stop), (QList<QByteArray>{"s", ".rT=3", ".r+=2"}));
    // The status line says "Idle" only for a stop the robot answered.
    const StatusModel &status = form.statusModel();
    if (status.linkText() == QStringLiteral("Idle"))
        QVERIFY2(stopSeen.replied, qPrintable(status.failureText()));
    else
        QVERIFY(status.failureText().contains(QStringLiteral("may still be driving")));
}

QTEST_MAIN(TestStopBehindLongCommands)
#include "test_stop_behind_long_commands.moc"
