/*
 * Checks the console's decision logic without a window: the run's state machine, the reading of a
 * scan interval, the text of drive commands and the rounding in the speed panel. For a
 * table-driven test Qt Test first runs the slot ending in _data to fill the rows, then runs the
 * slot of the plain name once per row. The last test raises real process signals and waits for
 * them as a Qt signal, so an event loop is needed, though no GUI.
 */
#include "drive_commands.h"
#include "run_control.h"
#include "shutdown_signals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

// Lets these enums serve as column types: addColumn and QFETCH identify a column's type by its
// metatype.
Q_DECLARE_METATYPE(DriveCommands::Button)
Q_DECLARE_METATYPE(RunControl::State)
Q_DECLARE_METATYPE(RunControl::TickAction)

class TestConsoleLogic : public QObject {
    Q_OBJECT
private slots:
    void runStates_data();
    void runStates();
    void secondStartIgnoredWhileStarting();
    void closeDuringRunStopsAndMarksKill();
    void scanInterval_data();
    void scanInterval();
    void driveBodies_data();
    void driveBodies();
    void speedPanelView_data();
    void speedPanelView();
    void terminationSignalsArriveAsQtSignal_data();
    void terminationSignalsArriveAsQtSignal();
};

// Events, one letter each: S "Start" completed, Q "Stop" clicked, T scan tick (acting on
// its action), C a close request during a run.
void TestConsoleLogic::runStates_data() {
    QTest::addColumn<QString>("events");
    QTest::addColumn<RunControl::State>("state");
    QTest::addColumn<RunControl::TickAction>("nextTick");

    using S = RunControl::State;
    using A = RunControl::TickAction;
    QTest::newRow("start") << "" << S::Idle << A::None;
    QTest::newRow("started") << "S" << S::Running << A::Scan;
    QTest::newRow("scanning") << "STT" << S::Running << A::Scan;
    QTest::newRow("stop") << "SQ" << S::Stopping << A::CloseLink;
    // S gives Running, Q gives Stopping with CloseLink due, and T acts on that through linkClosed,
    // which brings the state back to Idle.
    QTest::newRow("stopped, link closed") << "SQT" << S::Idle << A::None;
    QTest::newRow("stop while idle") << "Q" << S::Idle << A::None;
    // A repeated stop must neither skip nor undo the pending close of the link.
    QTest::newRow("second stop") << "SQQ" << S::Stopping << A::CloseLink;
    QTest::newRow("close during run") << "SC" << S::Stopping << A::CloseLink;
    QTest::newRow("second run") << "SQTS" << S::Running << A::Scan;
}

void TestConsoleLogic::runStates() {
    QFETCH(QString, events);
    QFETCH(RunControl::State, state);
    QFETCH(RunControl::TickAction, nextTick);

    RunControl run;
    for (const QChar event : events) {
        switch (event.toLatin1()) {
        case 'S':
            // The row fails here if the start is refused, so S belongs only where a run may begin.
            // In "SQTS" the T has already closed the link before the second S.
            QVERIFY(run.beginStart());
            run.startCompleted();
            break;
        case 'Q':
            run.requestStop();
            break;
        case 'C':
            run.refuseClose();
            break;
        case 'T':
            // A tick that asks for a scan changes nothing in the run's state, which is why "STT"
            // stays Running.
            if (run.tickAction() == RunControl::TickAction::CloseLink)
                run.linkClosed();
            break;
        }
    }
    QCOMPARE(run.state(), state);
    QCOMPARE(run.tickAction(), nextTick);
    // The two flags are not opposites. Idle has running false and stopped true, Running has both
    // true, and Stopping has both false.
    QCOMPARE(run.running, state == RunControl::State::Running);
    QCOMPARE(run.stopped, state != RunControl::State::Stopping);
}

void TestConsoleLogic::secondStartIgnoredWhileStarting() {
    RunControl run;
    QVERIFY(run.beginStart());
    QVERIFY(run.starting());
    // Refused in the gap before startCompleted, and the refusal must leave the start under way
    // intact: it still ends in Running below.
    QVERIFY(!run.beginStart());
    run.startCompleted();
    QVERIFY(!run.starting());
    QVERIFY(!run.beginStart()); // a run is on
    QCOMPARE(run.state(), RunControl::State::Running);
}

// Adds to the "SC" row the check of killreqd, which must be set by the refused close and not
// before it.
void TestConsoleLogic::closeDuringRunStopsAndMarksKill() {
    RunControl run;
    QVERIFY(!run.killreqd);
    run.beginStart();
    run.startCompleted();
    run.refuseClose();
    QVERIFY(run.killreqd);
    QVERIFY(!run.running);
    QVERIFY(!run.stopped);
}

// The rows fix the order of steps: the number is rounded to the nearest integer, ties to even, and
// only then held against 1 to 10000. So 0.6 becomes 1 and passes, 0.5 becomes 0 and gives nothing,
// and 10000.5 becomes 10000 and passes.
void TestConsoleLogic::scanInterval_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval"); // 0: none

    QTest::newRow("default") << "100" << 100;
    QTest::newRow("lowest") << "1" << 1;
    QTest::newRow("highest") << "10000" << 10000;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("too long") << "10001" << 0;
    QTest::newRow("negative") << "-5" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "abc" << 0;
    QTest::newRow("tie down to even") << "100.5" << 100;
    QTest::newRow("tie up to even") << "99.5" << 100;
    QTest::newRow("rounds into range") << "0.6" << 1;
    QTest::newRow("tie rounds out of range") << "0.5" << 0;
    QTest::newRow("tie rounds into range") << "10000.5" << 10000;
    // Neither this value nor infinity fits an int, and C++ leaves such a conversion undefined, so
    // both must end as "no interval".
    QTest::newRow("huge") << "1e300" << 0;
    QTest::newRow("not finite") << "inf" << 0;
}

void TestConsoleLogic::scanInterval() {
    QFETCH(QString, text);
    QFETCH(int, interval);
    const std::optional<int> result = RunControl::scanInterval(text);
    // Zero is free to mean "no interval" because the lowest accepted value is 1.
    QCOMPARE(result.value_or(0), interval);
}

// Go and Back repeat moveSpeed in both numbers; Left and Right use turnSpeed with opposite signs.
// Stop ignores both speeds.
void TestConsoleLogic::driveBodies_data() {
    QTest::addColumn<DriveCommands::Button>("button");
    QTest::addColumn<double>("moveSpeed");
    QTest::addColumn<float>("turnSpeed");
    QTest::addColumn<QString>("body");

    using B = DriveCommands::Button;
    QTest::newRow("go") << B::Go << 10.0 << 4.0f << "=10,10";
    QTest::newRow("back") << B::Back << 10.0 << 4.0f << "=-10,-10";
    QTest::newRow("left") << B::Left << 10.0 << 4.0f << "=-4,4";
    QTest::newRow("right") << B::Right << 10.0 << 4.0f << "=4,-4";
    QTest::newRow("stop") << B::Stop << 10.0 << 4.0f << "s";
    QTest::newRow("go fastest") << B::Go << 25.0 << 1.0f << "=25,25";
    QTest::newRow("right slowest") << B::Right << 25.0 << 1.0f << "=1,-1";
    QTest::newRow("go rounds down") << B::Go << 9.99 << 4.0f << "=9,9";
    // 7.5 is cut to 7 and then negated. Negating first and rounding down would give -8.
    QTest::newRow("back rounds down before negating") << B::Back << 7.5 << 4.0f << "=-7,-7";
    QTest::newRow("left rounds down") << B::Left << 10.0 << 3.7f << "=-3,3";
    QTest::newRow("zero has no sign") << B::Back << 0.0 << 0.0f << "=0,0";
}

void TestConsoleLogic::driveBodies() {
    QFETCH(DriveCommands::Button, button);
    QFETCH(double, moveSpeed);
    QFETCH(float, turnSpeed);
    QFETCH(QString, body);
    QCOMPARE(DriveCommands::body(button, moveSpeed, turnSpeed), body);
}

void TestConsoleLogic::speedPanelView_data() {
    QTest::addColumn<double>("moveSpeed");
    QTest::addColumn<float>("turnSpeed");
    QTest::addColumn<int>("moveBar");
    QTest::addColumn<QString>("moveText");
    QTest::addColumn<int>("turnBar");
    QTest::addColumn<QString>("turnText");

    QTest::newRow("start values") << 10.0 << 4.0f << 10 << "10" << 4 << "4";
    QTest::newRow("set in panel") << 25.0 << 1.0f << 25 << "25" << 1 << "1";
    // Only the bars are rounded: 10.5 goes down to 10 and 3.5 up to 4, both even, while the texts
    // keep the fraction.
    QTest::newRow("ties to even") << 10.5 << 3.5f << 10 << "10.5" << 4 << "3.5";
}

void TestConsoleLogic::speedPanelView() {
    QFETCH(double, moveSpeed);
    QFETCH(float, turnSpeed);
    QFETCH(int, moveBar);
    QFETCH(QString, moveText);
    QFETCH(int, turnBar);
    QFETCH(QString, turnText);

    // The expected texts have a decimal point, so the machine's own locale must not decide the
    // separator.
    QLocale::setDefault(QLocale::c());
    const SpeedPanelView view = SpeedPanelView::of(moveSpeed, turnSpeed);
    QCOMPARE(view.moveBar, moveBar);
    QCOMPARE(view.moveText, moveText);
    QCOMPARE(view.turnBar, turnBar);
    QCOMPARE(view.turnText, turnText);
}

void TestConsoleLogic::terminationSignalsArriveAsQtSignal_data() {
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestConsoleLogic::terminationSignalsArriveAsQtSignal() {
    QFETCH(int, signalNumber);
    ShutdownSignals signals_;
    // Must hold before the raise: under the default action SIGINT or SIGTERM would end the test
    // process.
    QVERIFY(signals_.isActive());
    QSignalSpy spy(&signals_, &ShutdownSignals::shutdownRequested);
    QCOMPARE(::raise(signalNumber), 0);
    // wait succeeds only if the signal is emitted while it runs, so this also shows that
    // shutdownRequested comes from the event loop and not from inside raise.
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), signalNumber);
}

QTEST_GUILESS_MAIN(TestConsoleLogic)
#include "test_console_logic.moc"
