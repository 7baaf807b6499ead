// Every automatic mode ends with "s" when its compass fails, when the program is held up, and
// when its window is closed: the program's windows against the real robot-sim.
#include "e2e_rig.h"
#include "motor_test_panel.h"
#include "status_line.h"
#include "steering_link.h"
#include "steering_trace.h"
#include "steering_window.h"
#include "trace_line.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <cmath>

namespace {
// The inner fmod keeps the sign of its input, so its result lies between -360 and 360; adding 360
// and taking fmod again brings it into 0 up to but not including 360. For example -40 gives 320,
// and 470 gives 110.
double wrap(double degrees) {
    return std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
}
} // namespace

// Qt Test runs each test slot once per row of the slot of the same name ending in _data. Each test
// builds its own E2eRig, so a row starts with a fresh robot-sim and program windows, and nothing
// is carried over from the row before.
class TestE2eModeEnds : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void aFailingCompassEndsTheMode_data();
    void aFailingCompassEndsTheMode();
    void aHeldUpProgramEndsTheMode_data();
    void aHeldUpProgramEndsTheMode();
    void closingAModesWindowEndsIt_data();
    void closingAModesWindowEndsIt();
};

void TestE2eModeEnds::initTestCase() {
    // Default-constructed QLocale objects then follow the C locale, whatever the machine's own
    // settings are.
    QLocale::setDefault(QLocale::c());
    // The tests close windows and go on using the event loop afterwards, row after row in one
    // process, so closing the last window must not ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eModeEnds::aFailingCompassEndsTheMode_data() {
    QTest::addColumn<QString>("mode");  // "+90" or "square" (sides of 1 s)
    QTest::addColumn<QString>("fault"); // robot-sim's --sensor-fault
    QTest::addColumn<QString>("says");
    // Used twice by the test: with a margin while waiting for the mode to end, and exactly when
    // the robot's trace is measured.
    QTest::addColumn<int>("withinMs"); // from the fault to "s" at the robot
    QTest::newRow("+90°, frozen") << "+90"
                                  << "frozen,0.5"
                                  << "stuck" << 1500;
    // The sides are set to 1 s, so a fault at 1.4 falls after the first side, in the corner, while
    // 0.3 in the row further down falls within that side.
    QTest::newRow("square's corner, frozen") << "square"
                                             << "frozen,1.4"
                                             << "stuck" << 1500;
    QTest::newRow("square, jumping") << "square"
                                     << "jumping,0.5"
                                     << "jump" << 500;
    QTest::newRow("square's side, wrong way") << "square"
                                              << "wrong-way,0.3"
                                              << "wrong way" << 2500;
    QTest::newRow("square's corner, wrong way") << "square"
                                                << "wrong-way,1.4"
                                                << "wrong way" << 2000;
}

void TestE2eModeEnds::aFailingCompassEndsTheMode() {
    QFETCH(QString, mode);
    QFETCH(QString, fault);
    QFETCH(QString, says);
    QFETCH(int, withinMs);
    E2eRig rig;
    QVERIFY(rig.launch(
        {"--seed", "8", "--turn-lag", "150", "--dead-band", "2", "--sensor-fault", fault}));
    Form1 &form = *rig.form;
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    rig.start();
    // The mode is started only once three readings are recorded, so that it has compass data to
    // begin with.
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    form.steering().showWindow();
    SteeringWindow *window = form.steering().window();
    // The side has to be typed before the click below, which starts the mode.
    window->TextSide->setText(QStringLiteral("1"));
    QTest::mouseClick(mode == QLatin1String("+90") ? window->ButtonPlus90 : window->ButtonSquare,
                      Qt::LeftButton);
    steering::SteeringControl &control = form.steering().control();
    // The click is handled before mouseClick returns, so the mode must be on already. Without this
    // check a mode that never started would satisfy the later wait for an inactive supervisor at
    // once.
    QVERIFY(control.supervisor().active());
    // faultBegan stays negative until robot-sim has reported its fault.
    QVERIFY(waitUntil([&] { return faultBegan(rig.sim) >= 0; }, 4000));
    // The 6 s on top let a late stop still arrive here, so that the exact limit below can fail
    // with the measured time. With withinMs at 1500 this waits up to 7500 ms, while the check on
    // the trace still demands 1500 ms.
    QVERIFY2(waitUntil([&] { return !control.supervisor().active(); }, withinMs + 6000),
             qPrintable(window->LabelState->text()));
    QVERIFY2(window->LabelState->text().startsWith(QLatin1String("stopped")) &&
                 window->LabelState->text().contains(says),
             qPrintable(window->LabelState->text()));
    // Said on the main window's status line too, where it is seen with the window closed.
    QVERIFY2(form.statusLine()->messageText().startsWith(QLatin1String("Steering stopped")),
             qPrintable(form.statusLine()->messageText()));
    // Serves events a while longer, so that the stop has reached the robot's trace before it is
    // read, and a drive command wrongly sent after it would show up as the last one.
    runEvents(600);
    const long long took = stopAfter(rig.sim, faultBegan(rig.sim));
    qInfo("%s: \"s\" at the robot %.3f s after the fault", QTest::currentDataTag(), took / 1e6);
    // A negative value means that no stop was found after the fault; it has to be ruled out first,
    // because it would pass the upper limit below.
    QVERIFY(took >= 0);
    // The trace counts microseconds and the column milliseconds: 1500 becomes 1500000.
    QVERIFY2(took <= withinMs * 1000LL, qPrintable(QString::number(took)));
    // Stopped, and it stays so.
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

void TestE2eModeEnds::aHeldUpProgramEndsTheMode_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("+90°") << "+90";
    QTest::newRow("square's side") << "square";
    QTest::newRow("motor test") << "motor test";
}

void TestE2eModeEnds::aHeldUpProgramEndsTheMode() {
    // The window thread held up for 2 s (as by SIGTSTP and SIGCONT, or a stalled event loop)
    // while the robot drives on: every mode ends alike, whichever comes first afterwards, the
    // watchdog's timer or a reading that was waiting.
    QFETCH(QString, mode);
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "10", "--turn-lag", "150", "--dead-band", "2"}));
    Form1 &form = *rig.form;
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    form.steering().showWindow();
    form.calibrationWindow().showWindow();
    SteeringWindow *window = form.steering().window();
    // A side of 5 s outlasts the 2 s hold-up, so the square is still on its first side when the
    // program comes back, not at a corner.
    window->TextSide->setText(QStringLiteral("5"));
    if (mode == QLatin1String("motor test"))
        QTest::mouseClick(form.steering().motorTest()->ButtonMotorTest, Qt::LeftButton);
    else
        QTest::mouseClick(mode == QLatin1String("+90") ? window->ButtonPlus90
                                                       : window->ButtonSquare,
                          Qt::LeftButton);
    steering::SteeringControl &control = form.steering().control();
    // Waits until the robot itself has received a drive command, since the mode being on does not
    // yet mean that the wheels run. The test for an empty list comes first because last() must not
    // be called on one.
    QVERIFY(waitUntil(
        [&] {
            const QList<QByteArray> c = driveCommands(rig.sim);
            return !c.isEmpty() && c.last() != "[s]";
        },
        4000));
    runEvents(100);
    // The mode must still be on just before the hold-up, or its end could not be put down to it.
    QVERIFY(control.supervisor().active());
    // Sleeping blocks the very thread that runs the windows and timers, while robot-sim runs on as
    // a process of its own.
    QThread::msleep(2000); // held up: no event is served
    QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
    // Only the start and the reason are compared, because the time without a reading that stands
    // between them varies from run to run.
    QVERIFY2(control.stateText().startsWith(QLatin1String("stopped: no reading for")) &&
                 control.stateText().contains(QLatin1String("held up")),
             qPrintable(control.stateText()));
    runEvents(600);
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

void TestE2eModeEnds::closingAModesWindowEndsIt_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("says"); // empty: the mode goes on
    QTest::newRow("turn, the Steering window closed") << "turn"
                                                      << "close steering"
                                                      << "Steering window was closed";
    QTest::newRow("square, the Steering window closed") << "square"
                                                        << "close steering"
                                                        << "Steering window was closed";
    QTest::newRow("Hold heading, the Steering window closed") << "hold"
                                                              << "close steering"
                                                              << "Steering window was closed";
    QTest::newRow("motor test, the Calibration window closed") << "motor test"
                                                               << "close calibration"
                                                               << "Calibration window was closed";
    QTest::newRow("motor test, Escape in the Calibration window")
        << "motor test"
        << "escape calibration"
        << "Calibration window was closed";
    QTest::newRow("calibrate by turning, the Calibration window closed")
        << "calibrate"
        << "close calibration"
        << "Calibration window was closed";
    QTest::newRow("calibrate by turning, Escape in the Calibration window")
        << "calibrate"
        << "escape calibration"
        << "Calibration window was closed";
    // Another mode's window is not this mode's.
    QTest::newRow("turn, the Calibration window closed") << "turn"
                                                         << "close calibration"
                                                         << "";
}

void TestE2eModeEnds::closingAModesWindowEndsIt() {
    QFETCH(QString, mode);
    QFETCH(QString, how);
    QFETCH(QString, says);
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "9", "--turn-lag", "150", "--dead-band", "2"}));
    Form1 &form = *rig.form;
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    form.steering().showWindow();
    form.calibrationWindow().showWindow();
    SteeringWindow *steeringWindow = form.steering().window();
    // window() gives the top-level widget that holds the button, which is the one to close or send
    // Escape to.
    QWidget *calibrationWindow = form.steering().calibrateButton()->window();
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    steering::SteeringControl &control = form.steering().control();
    steeringWindow->TextSide->setText(QStringLiteral("2"));
    // The turn is asked of the control directly, with a target 170° away so that it lasts well
    // beyond the close. A heading of 300 gives 470, which wrap makes 110.
    if (mode == QLatin1String("turn"))
        QVERIFY(control.turnTo(wrap(control.heading().value_or(0) + 170)));
    else if (mode == QLatin1String("square"))
        QTest::mouseClick(steeringWindow->ButtonSquare, Qt::LeftButton);
    else if (mode == QLatin1String("hold")) {
        // The box is ticked before Go is pressed, so that Go starts the drive with the heading
        // held.
        steeringWindow->CheckHold->setChecked(true);
        QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    } else if (mode == QLatin1String("motor test"))
        QTest::mouseClick(form.steering().motorTest()->ButtonMotorTest, Qt::LeftButton);
    else
        QTest::mouseClick(form.steering().calibrateButton(), Qt::LeftButton);
    QVERIFY(control.supervisor().active());
    // Well under way, the wheels running.
    QVERIFY(waitUntil(
        [&] {
            const QList<QByteArray> c = driveCommands(rig.sim);
            return !c.isEmpty() && c.last() != "[s]";
        },
        4000));
    // Taken before the window is closed, so the time measured includes the handling of the close
    // itself.
    const long long closedAt = traceline::nowMicros();
    if (how == QLatin1String("close steering")) {
        steeringWindow->close();
    } else if (how == QLatin1String("close calibration")) {
        calibrationWindow->close();
    } else {
        // The key press is sent only once the window is active, so that Escape is handled as it
        // would be for an operator.
        calibrationWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(calibrationWindow));
        QTest::keyClick(calibrationWindow, Qt::Key_Escape);
    }
    // The row with nothing to say expects the opposite: after half a second of events the mode is
    // still on. The test then stops the run itself and returns, since the checks below are for a
    // mode that has ended.
    if (says.isEmpty()) {
        runEvents(500);
        QVERIFY2(control.supervisor().active(), qPrintable(control.stateText()));
        QVERIFY(rig.stopAndWaitIdle(3000));
        return;
    }
    QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
    // Whichever window the row names must be hidden as well, which also shows that Escape really
    // closed it.
    QCOMPARE((how == QLatin1String("close steering") ? static_cast<QWidget *>(steeringWindow)
                                                     : calibrationWindow)
                 ->isVisible(),
             false);
    // Compared whole, so the reason must name the right window: "stopped: the Steering window was
    // closed".
    QVERIFY2(control.stateText() == QStringLiteral("stopped: the %1").arg(says),
             qPrintable(control.stateText()));
    runEvents(600);
    const long long took = stopAfter(rig.sim, closedAt);
    qInfo("%s: \"s\" at the robot %.1f ms after the close", QTest::currentDataTag(), took / 1e3);
    // As with the compass faults, a negative time means that no stop followed, and it would slip
    // through the upper limit.
    QVERIFY(took >= 0);
    // Escape presses "Close" as a click is shown: a tenth of a second later.
    QVERIFY2(took <= 250000, qPrintable(QString::number(took)));
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

QTEST_MAIN(TestE2eModeEnds)
#include "test_e2e_mode_ends.moc"
