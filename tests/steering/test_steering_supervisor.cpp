#include "steering_supervisor.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace steering;

namespace {
// Records what was sent; may run something inside a send, as a waiting exchange would.
struct RecordingSink : DriveSink {
    QStringList sent;
    // Runs inside drive() only; stop() never calls it.
    std::function<void()> duringDrive;
    void drive(int left, int right) override {
        // Logged before the hook runs, so anything sent from within the hook lands after this
        // entry, in the order the sends began.
        sent << QStringLiteral("=%1,%2").arg(left).arg(right);
        if (duringDrive)
            duringDrive();
    }
    void stop() override { sent << QStringLiteral("s"); }
};

// Orders what it is told, never finishes unless told.
struct ScriptedMode : AutomaticMode {
    DriveOrder order{3, -3};
    double stopAfter = 0;
    bool finishNext = false;
    int steps = 0;
    ModeStep step(double, double) override {
        ++steps;
        ModeStep s;
        s.order = order;
        s.stopAfter = stopAfter;
        s.finished = finishNext;
        s.outcome = QStringLiteral("there");
        return s;
    }
    QString stateText() const override { return QStringLiteral("scripted"); }
};
} // namespace

class TestSteeringSupervisor : public QObject {
    Q_OBJECT
private slots:
    void startsOnlyWhileScanning();
    void sendsOrdersWhenTheyChange();
    void finishingStopsTheRobot();
    void endStopsAndNothingMoreIsSent();
    void endDuringASendLeavesTheRobotStopped();
    void endsWhenTheRunStopsScanning();
    void endsWithoutAReadingForHalfASecond();
    void endsWhenTheBearingRunsAway_data();
    void endsWhenTheBearingRunsAway();
    void eachReadingKeepsTheWatchdogAlive();
    void aGapBetweenReadingsEndsTheMode();
    void stopsByTimeBetweenReadings();
    void aTimedStopGoesWithTheMode();
};

void TestSteeringSupervisor::startsOnlyWhileScanning() {
    RecordingSink sink;
    bool scanning = false;
    // The lambda captures by reference, so setting the flag later changes what the supervisor sees
    // without telling it.
    SteeringSupervisor supervisor(sink, [&] { return scanning; });
    QString why;
    QVERIFY(!supervisor.start(std::make_unique<ScriptedMode>(), &why));
    QVERIFY(why.contains(QLatin1String("Start")));
    QVERIFY(!supervisor.active());
    // With no mode running, a reading must be harmless and send nothing.
    supervisor.reading(0, 0);
    QVERIFY(sink.sent.isEmpty());
    scanning = true;
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>(), &why));
    QVERIFY(supervisor.active());
}

void TestSteeringSupervisor::sendsOrdersWhenTheyChange() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    auto owned = std::make_unique<ScriptedMode>();
    // Taken before the move, which leaves owned empty.
    ScriptedMode *mode = owned.get();
    QVERIFY(supervisor.start(std::move(owned)));
    supervisor.reading(0, 0.0);
    supervisor.reading(1, 0.1);
    mode->order = {0, 0};
    supervisor.reading(2, 0.2);
    supervisor.reading(2, 0.3);
    mode->order = {10, 9};
    supervisor.reading(2, 0.4);
    // Five readings give three sends: the repeated 3,-3 and the repeated 0,0 add nothing, and 0,0
    // goes out as a stop, not as "=0,0".
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s", "=10,9"}));
    QCOMPARE(supervisor.stateText(), QStringLiteral("scripted"));
}

void TestSteeringSupervisor::finishingStopsTheRobot() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    auto owned = std::make_unique<ScriptedMode>();
    ScriptedMode *mode = owned.get();
    QVERIFY(supervisor.start(std::move(owned)));
    QSignalSpy ended(&supervisor, &SteeringSupervisor::ended);
    supervisor.reading(0, 0.0);
    mode->finishNext = true;
    // This step still carries the order 3,-3, so the "s" in the log comes from finishing, not from
    // a changed order.
    supervisor.reading(5, 0.1);
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s"}));
    QVERIFY(!supervisor.active());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][1].toBool(), true);
    // A finished mode reports "done: " with its own outcome, while a mode ended from outside
    // reports "stopped: " with the reason given.
    QCOMPARE(supervisor.stateText(), QStringLiteral("done: there"));
    QVERIFY(supervisor.lastMode() != nullptr);
}

void TestSteeringSupervisor::endStopsAndNothingMoreIsSent() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    supervisor.reading(0, 0.0);
    supervisor.end(QStringLiteral("the operator pressed Space"));
    QCOMPARE(supervisor.stateText(), QStringLiteral("stopped: the operator pressed Space"));
    // Nine more readings, at 0.1 to 0.9 s, must leave the log as it was.
    for (int i = 1; i < 10; ++i)
        supervisor.reading(i, i * 0.1);
    supervisor.end(QStringLiteral("again")); // nothing runs: nothing sent
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s"}));
}

void TestSteeringSupervisor::endDuringASendLeavesTheRobotStopped() {
    // Space pressed while the drive command waits for its reply: the stop is the last word,
    // and the mode, gone, is never stepped again.
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    auto owned = std::make_unique<ScriptedMode>();
    ScriptedMode *mode = owned.get();
    QVERIFY(supervisor.start(std::move(owned)));
    sink.duringDrive = [&] {
        sink.duringDrive = nullptr;
        supervisor.reading(1, 0.05); // a scan's reading inside the wait
        supervisor.end(QStringLiteral("Space"));
    };
    supervisor.reading(0, 0.0);
    // Only the last entry is checked: the nested calls run before the outer reading() returns, so
    // a drive sent after them would show up here.
    QCOMPARE(sink.sent.last(), QStringLiteral("s"));
    QVERIFY(!supervisor.active());
    Q_UNUSED(mode);
    supervisor.reading(2, 0.2);
    QCOMPARE(sink.sent.last(), QStringLiteral("s"));
}

void TestSteeringSupervisor::endsWhenTheRunStopsScanning() {
    RecordingSink sink;
    bool scanning = true;
    SteeringSupervisor supervisor(sink, [&] { return scanning; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    supervisor.reading(0, 0.0);
    scanning = false;
    // No event loop runs here, so the mode must end within this very call.
    supervisor.reading(1, 0.1);
    QVERIFY(!supervisor.active());
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s"}));
}

void TestSteeringSupervisor::endsWithoutAReadingForHalfASecond() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    QSignalSpy ended(&supervisor, &SteeringSupervisor::ended);
    QElapsedTimer clock;
    clock.start();
    supervisor.reading(0, 0.0);
    // Runs the event loop, which lets the timeout fire; the 2000 ms are only an upper bound for a
    // failing run.
    QVERIFY(ended.wait(2000));
    // The clock started before the reading, so it covers the whole silence; 5 ms of earliness is
    // tolerated.
    QVERIFY(clock.elapsed() >= SteeringSupervisor::kReadingTimeoutMs - 5);
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s"}));
    QCOMPARE(supervisor.stateText(), QStringLiteral("stopped: no reading for 0.5 s"));
}

void TestSteeringSupervisor::endsWhenTheBearingRunsAway_data() {
    QTest::addColumn<double>("degreesPerSecond"); // of the bearing, while turning right
    QTest::addColumn<QString>("says");            // empty: it goes on
    QTest::newRow("turning the way asked") << 20.0 << "";
    QTest::newRow("a little the wrong way, noise") << -3.0 << "";
    QTest::newRow("the wrong way") << -20.0 << "wrong way";
    // Told to turn and not turning: a frozen sensor, or wheels that do not move.
    QTest::newRow("standing still") << 0.0 << "stuck";
}

void TestSteeringSupervisor::endsWhenTheBearingRunsAway() {
    QFETCH(double, degreesPerSecond);
    QFETCH(QString, says);
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    QSignalSpy faulted(&supervisor, &SteeringSupervisor::faulted);
    double endedAt = -1;
    connect(&supervisor, &SteeringSupervisor::ended, this, [&] { endedAt = 0; });
    for (int i = 0; i <= 30 && endedAt < 0; ++i) {
        const double t = i * 0.1;
        supervisor.reading(350 + degreesPerSecond * t, t); // across north, too
        if (endedAt == 0)
            endedAt = t;
    }
    QCOMPARE(endedAt >= 0, !says.isEmpty());
    if (says.isEmpty())
        return;
    QVERIFY2(supervisor.stateText().contains(says), qPrintable(supervisor.stateText()));
    QCOMPARE(faulted.size(), 1);
    QVERIFY(endedAt >= SteeringSupervisor::kWrongWaySeconds);
    QVERIFY(endedAt <= SteeringSupervisor::kWrongWaySeconds + 0.3);
}

void TestSteeringSupervisor::eachReadingKeepsTheWatchdogAlive() {
    // Readings five times a second for 1.5 s, three times the watchdog's time: the mode runs
    // on. Then none: it ends half a second after the last.
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    const auto read = [&] {
        last = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        supervisor.reading(30 * last, last); // turning right, as ordered
    };
    QTimer readings;
    readings.setTimerType(Qt::PreciseTimer);
    readings.setInterval(200);
    connect(&readings, &QTimer::timeout, this, read);
    read();
    readings.start();
    QTest::qWait(3 * SteeringSupervisor::kReadingTimeoutMs);
    QVERIFY2(supervisor.active(), qPrintable(supervisor.stateText()));
    readings.stop();
    QSignalSpy ended(&supervisor, &SteeringSupervisor::ended);
    QVERIFY(ended.wait(2000));
    const double quiet = static_cast<double>(clock.nsecsElapsed()) / 1e9 - last;
    QVERIFY2(quiet >= SteeringSupervisor::kReadingTimeoutMs / 1000.0 - 0.005,
             qPrintable(QString::number(quiet)));
    QCOMPARE(supervisor.stateText(), QStringLiteral("stopped: no reading for 0.5 s"));
    QCOMPARE(sink.sent.last(), QStringLiteral("s"));
}

void TestSteeringSupervisor::aGapBetweenReadingsEndsTheMode() {
    // The program paused (SIGTSTP) or held up while the robot drove on: the next reading
    // ends the mode, whatever the timers did meanwhile.
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    QVERIFY(supervisor.start(std::make_unique<ScriptedMode>()));
    supervisor.reading(0, 0.0);
    supervisor.reading(3, 0.1);
    supervisor.reading(3, 2.6); // the robot's heading as it was: a side of a square, say
    QVERIFY(!supervisor.active());
    QVERIFY2(supervisor.stateText().contains(QLatin1String("no reading for 2.5 s")),
             qPrintable(supervisor.stateText()));
    QCOMPARE(sink.sent, QStringList({"=3,-3", "s"}));
}

// A push shorter than a scan: the wheels are stopped at the time the step asked for, before
// the next reading; a reading before it comes takes the step's word again.
void TestSteeringSupervisor::stopsByTimeBetweenReadings() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    auto owned = std::make_unique<ScriptedMode>();
    ScriptedMode *mode = owned.get();
    mode->stopAfter = 0.06;
    QVERIFY(supervisor.start(std::move(owned)));
    QElapsedTimer clock;
    clock.start();
    supervisor.reading(0, 0.0);
    QCOMPARE(sink.sent, QStringList{QStringLiteral("=3,-3")});
    QTRY_COMPARE_WITH_TIMEOUT(sink.sent.size(), 2, 1000);
    const qint64 at = clock.elapsed();
    QCOMPARE(sink.sent.last(), QStringLiteral("s"));
    QVERIFY2(at >= 55 && at <= 120, qPrintable(QString::number(at)));
    QCOMPARE(supervisor.sentOrder(), DriveOrder{});
    QVERIFY(supervisor.active()); // the mode goes on; the stop was its own

    // The next reading orders the push again, and a later one before its stop falls due
    // asks for no stop: none comes.
    supervisor.reading(1, 0.1);
    QCOMPARE(sink.sent.last(), QStringLiteral("=3,-3"));
    mode->stopAfter = 0;
    supervisor.reading(2, 0.12);
    QTest::qWait(150);
    QCOMPARE(sink.sent.last(), QStringLiteral("=3,-3"));
}

void TestSteeringSupervisor::aTimedStopGoesWithTheMode() {
    RecordingSink sink;
    SteeringSupervisor supervisor(sink, [] { return true; });
    auto owned = std::make_unique<ScriptedMode>();
    owned->stopAfter = 0.05;
    QVERIFY(supervisor.start(std::move(owned)));
    supervisor.reading(0, 0.0);
    supervisor.end(QStringLiteral("the drive pad was used"));
    const QStringList ended = sink.sent;
    QCOMPARE(ended.last(), QStringLiteral("s"));
    // Nothing more once the mode is gone, not even its stop.
    QTest::qWait(120);
    QCOMPARE(sink.sent, ended);
}

// Supplies the core application that the event loop needs, without requiring a display.
QTEST_GUILESS_MAIN(TestSteeringSupervisor)
#include "test_steering_supervisor.moc"
