/*
 * Drives the simulated robot through the application's own windows and judges it by two outside
 * records: the drive commands the simulator received and the true headings in its trace. A test
 * launches an E2eRig, starts a run, waits for a few recorded readings, then sets off a turn, a
 * calibration or a motor test and checks how it ends. The supervisor's active() tells whether a
 * mode is under way, and the state texts tell why it ended. Each test has its own rig, so no run
 * or command list carries over, and readings must come in before a mode is started that is meant
 * to succeed.
 */
#include "e2e_rig.h"
#include "motor_test_panel.h"
#include "status_line.h"
#include "steering_link.h"
#include "steering_trace.h"
#include "steering_window.h"
#include "trace_lines.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <optional>

namespace {
// The simulated robot's true heading at its last reading.
std::optional<double> trueHeading(SimRobot &sim) {
    // Picks the trace lines of the kind "true" and uses the last. A trace without such a line
    // gives nullopt, so a missing heading cannot pass for a heading of 0°.
    const QList<TraceLine> truths = only(traceLines(sim.trace()), "true");
    if (truths.isEmpty())
        return std::nullopt;
    return truths.last().text.toDouble();
}

// Sends one full key stroke straight to the window, whatever control has the focus in it. The
// return type has to stay void, because QVERIFY leaves the function with a bare return.
void tapKey(QWidget *window, int key, const QString &text) {
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    window->setFocus();
    // Qt offers a real key press as a ShortcutOverride first, so that a widget can claim it before
    // shortcuts do. Events made by hand have to include that step themselves.
    QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
    QApplication::sendEvent(window, &override);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(window, &press);
    // The release matters as much as the press: the "a drive key" row expects "[s]" last because
    // letting go of D stops the robot. sendEvent returns only after delivery, so the press has
    // been handled by now.
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(window, &release);
}
} // namespace

// Steering the simulated robot through the windows, and every way an automatic mode ends.
class TestE2eSteering : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this slot once, before the first test.
    void initTestCase();
    void steeringButtonInTheStatusLine();
    void unusedSteeringChangesNothing();
    void startsOnlyWhileScanning();
    void turnsToTheTarget();
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name without the
    // ending once for each row.
    void everyWayOutStopsTheRobot_data();
    void everyWayOutStopsTheRobot();
    void calibrationTurnSpeedFromTheBox_data();
    void calibrationTurnSpeedFromTheBox();
    void spaceInTheTurnSpeedBoxStops();
    void motorTestThroughTheWindow_data();
    void motorTestThroughTheWindow();
};

// With the C locale as default, numbers formatted by the default locale have a decimal point on
// any machine, as compared texts such as "250.0°" need. The tests share one application, so
// closing the main window, as the "a close" row does, must not make it quit.
void TestE2eSteering::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eSteering::steeringButtonInTheStatusLine() {
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "2"}));
    Form1 &form = *rig.form;
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    runEvents(600); // the status line's texts have grown to their run's
    auto *button = form.statusLine()->findChild<QPushButton *>(QStringLiteral("ButtonSteering"));
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->accessibleName(), button->text());
    QVERIFY(!button->toolTip().isEmpty());
    // Whole, inside the line.
    const QRect inLine(button->mapTo(form.statusLine(), QPoint(0, 0)), button->size());
    QVERIFY2(form.statusLine()->rect().contains(inLine), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                        .arg(inLine.x())
                                                                        .arg(inLine.y())
                                                                        .arg(inLine.width())
                                                                        .arg(inLine.height())));
    // A layout short of room can squeeze a button below the width its text needs while it still
    // lies inside the line, so the width is checked separately.
    QVERIFY(button->width() >= button->minimumSizeHint().width());
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(form.steering().window() && form.steering().window()->isVisible());
    // The described windows' font family.
    QCOMPARE(QFontInfo(form.steering().window()->font()).family(), QFontInfo(form.font()).family());
    // Opened beside the main window, not over its drive pad, where the screen has room.
    QVERIFY(QTest::qWaitForWindowExposed(form.steering().window()));
    // The frame geometry counts the title bar and borders too, which are settled only once the
    // window is on the screen; hence the wait before it.
    const QRect steeringFrame = form.steering().window()->frameGeometry();
    QVERIFY2(!steeringFrame.intersects(form.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(steeringFrame.x())
                            .arg(steeringFrame.y())
                            .arg(steeringFrame.width())
                            .arg(steeringFrame.height())));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// An open Steering window with no mode started must leave the drive pad as it was: five clicks
// give exactly five commands, in the order of the clicks.
void TestE2eSteering::unusedSteeringChangesNothing() {
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "2"}));
    Form1 &form = *rig.form;
    form.steering().showWindow(); // opened, "Hold heading" left off
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    // One click after another has gone out: a drive command still queued would be replaced.
    int sent = 0;
    for (QPushButton *b :
         {form.ButtonGo, form.ButtonLeft, form.ButtonBack, form.ButtonRight, form.ButtonStop}) {
        QTest::mouseClick(b, Qt::LeftButton);
        ++sent;
        QVERIFY(waitUntil([&] { return driveCommands(rig.sim).size() >= sent; }, 3000));
    }
    // Leaves time for a stray command to arrive. The comparison is with the whole list, so a sixth
    // command would fail it.
    runEvents(300);
    QCOMPARE(driveCommands(rig.sim),
             QList<QByteArray>({"[=10,10]", "[=-4,4]", "[=-10,-10]", "[=4,-4]", "[s]"}));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// Tries a mode in two situations where it must be refused: before the run, and in a run whose
// scanning has been switched off.
void TestE2eSteering::startsOnlyWhileScanning() {
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "2"}));
    Form1 &form = *rig.form;
    form.steering().showWindow();
    SteeringWindow *window = form.steering().window();
    window->TextTarget->setText(QStringLiteral("90"));
    QTest::mouseClick(window->ButtonTurnTo, Qt::LeftButton);
    QVERIFY2(window->LabelState->text().contains(QLatin1String("Start")),
             qPrintable(window->LabelState->text()));
    QVERIFY(!form.steering().control().supervisor().active());
    // "Hold heading" with no run: "Go" is refused as ever, and nothing is sent.
    window->CheckHold->setChecked(true);
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 2; }, 3000));
    form.TextRate->setText(QStringLiteral("off")); // scanning stops: no mode may start
    // Readings have already been recorded in this run, so a refusal here comes from the scanning
    // being off and not from a heading never seen.
    QTest::mouseClick(window->ButtonPlus90, Qt::LeftButton);
    QVERIFY(!form.steering().control().supervisor().active());
    // Covers the whole test: neither the refused turns nor "Hold heading" left switched on may
    // have sent a drive command.
    QVERIFY(driveCommands(rig.sim).isEmpty());
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// A complete turn, judged twice: by the program's own "done" and by the simulator's true heading.
// A left turn has a negative first value, like the drive pad's "[=-4,4]", so a correction to the
// right such as "[=4,-4]" would fail the test.
void TestE2eSteering::turnsToTheTarget() {
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "3", "--turn-lag", "150", "--dead-band", "2"}));
    Form1 &form = *rig.form;
    // Typed in before the Steering window opens, so that its warning stays hidden, as checked
    // below.
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    form.steering().showWindow();
    form.steering().control().setLearnFirst(false); // the turn alone
    SteeringWindow *window = form.steering().window();
    QVERIFY(!window->LabelWarning->isVisible()); // offsets in use
    window->TextTarget->setText(QStringLiteral("250"));
    QTest::keyClick(window->TextTarget, Qt::Key_Return);
    QVERIFY(form.steering().control().supervisor().active());
    QVERIFY2(window->LabelState->text().startsWith(QStringLiteral("turning to 250.0°")),
             qPrintable(window->LabelState->text()));
    // An inactive supervisor says only that the turn is over. The text checked next tells a
    // finished turn ("done") from one broken off ("stopped").
    QVERIFY(waitUntil([&] { return !form.steering().control().supervisor().active(); }, 8000));
    QVERIFY2(window->LabelState->text().startsWith(QLatin1String("done")),
             qPrintable(window->LabelState->text()));
    // The short way round: left, never right.
    for (const QByteArray &c : driveCommands(rig.sim))
        QVERIFY2(c == "[s]" || c.startsWith("[=-"), c.constData());
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    // The true heading is recorded with a reading, so the robot needs time to come to rest and be
    // read again. Without the wait the last record could still be from the turn.
    runEvents(400);
    const std::optional<double> truth = trueHeading(rig.sim);
    QVERIFY(truth.has_value());
    // For the target 250° this accepts a true heading from 247° to 253°.
    QVERIFY2(angleBetween(*truth, 250) <= 3, qPrintable(QString::number(*truth)));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// Each row names a way to end a turn, a part of the state text that must give the reason, and the
// last drive command the robot may have received.
void TestE2eSteering::everyWayOutStopsTheRobot_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("says");
    QTest::addColumn<QByteArray>("lastCommand"); // empty: the line is gone
    QTest::newRow("drive pad Stop") << "stop"
                                    << "drive pad" << QByteArray("[s]");
    QTest::newRow("Space") << "space"
                           << "drive pad" << QByteArray("[s]");
    QTest::newRow("a drive button") << "left"
                                    << "drive pad" << QByteArray("[=-4,4]");
    // A drive key drives only while held: its release stops the robot again.
    QTest::newRow("a drive key") << "key"
                                 << "drive pad" << QByteArray("[s]");
    QTest::newRow("the run's Stop") << "run"
                                    << "run was stopped" << QByteArray("[s]");
    QTest::newRow("a close") << "close"
                             << "closed" << QByteArray("[s]");
    QTest::newRow("a signal") << "shutdown"
                              << "closed" << QByteArray("[s]");
    QTest::newRow("no reading") << "rate"
                                << "no reading for 0.5 s" << QByteArray("[s]");
    QTest::newRow("Space in the Steering window's Target box") << "window space"
                                                               << "drive pad" << QByteArray("[s]");
    QTest::newRow("the Steering window's Stop") << "window"
                                                << "Steering" << QByteArray("[s]");
    QTest::newRow("a lost line") << "lost"
                                 << "line was lost" << QByteArray();
}

// Starts a turn to 180°, ends it in the row's way, then checks the reason given and that the
// steering sends nothing afterwards.
void TestE2eSteering::everyWayOutStopsTheRobot() {
    QFETCH(QString, way);
    QFETCH(QString, says);
    QFETCH(QByteArray, lastCommand);
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "4"}));
    Form1 &form = *rig.form;
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    steering::SteeringControl &control = form.steering().control();
    // Started through the control and not the window, so the rows that need the Steering window
    // open it themselves while the turn is going on.
    QVERIFY(control.turnTo(180));
    // The way out is tried only once the robot has been given a command, so that there is a
    // movement to stop.
    QVERIFY(waitUntil([&] { return driveCommands(rig.sim).size() >= 1; }, 2000));

    // These names have to match the first column of the rows. A name without a branch would do
    // nothing here, and the turn would simply run on.
    if (way == QLatin1String("stop"))
        QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    else if (way == QLatin1String("space"))
        tapKey(&form, Qt::Key_Space, QStringLiteral(" "));
    else if (way == QLatin1String("left"))
        QTest::mouseClick(form.ButtonLeft, Qt::LeftButton);
    else if (way == QLatin1String("key"))
        tapKey(&form, Qt::Key_D, QStringLiteral("d"));
    else if (way == QLatin1String("run"))
        QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    else if (way == QLatin1String("close"))
        form.close();
    else if (way == QLatin1String("shutdown"))
        form.requestShutdown();
    else if (way == QLatin1String("rate")) {
        // Right after the steering has taken a reading: a reading taken before the scans
        // stopped but handed on after would end the steering as "not scanning" instead.
        QMetaObject::Connection once;
        // The slot disconnects itself before it changes the text, so it acts once even if the
        // change makes the control signal again. It holds "once" by reference, so the wait for the
        // text has to stay in this block.
        once = connect(&control, &steering::SteeringControl::changed, &form, [&] {
            QObject::disconnect(once);
            form.TextRate->setText(QStringLiteral("none"));
        });
        QVERIFY(waitUntil([&] { return form.TextRate->text() == QLatin1String("none"); }, 2000));
    } else if (way == QLatin1String("window space")) {
        form.steering().showWindow();
        SteeringWindow *window = form.steering().window();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->TextTarget->setFocus();
        const QString target = window->TextTarget->text();
        QTest::keyClick(window->TextTarget, Qt::Key_Space);
        QCOMPARE(window->TextTarget->text(), target); // nothing typed
    } else if (way == QLatin1String("window")) {
        form.steering().showWindow();
        QTest::mouseClick(form.steering().window()->ButtonStop, Qt::LeftButton);
    } else if (way == QLatin1String("lost"))
        rig.sim.kill();

    QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
    // A turn that reached its target before the way out took effect would say "done" and fail
    // here.
    QVERIFY2(control.stateText().startsWith(QLatin1String("stopped")) &&
                 control.stateText().contains(says),
             qPrintable(control.stateText()));
    // The simulator has been killed in this row, so there is no last command to check and no run
    // to stop in the usual way.
    if (lastCommand.isEmpty())
        return;
    // Stopped, and it stays so: nothing more from the steering.
    runEvents(700);
    const QList<QByteArray> commands = driveCommands(rig.sim);
    // In the "a drive button" row the list must end with "[s]" and "[=-4,4]": the end of the turn,
    // then the click's own command.
    QVERIFY2(commands.last() == lastCommand, qPrintable(QString::fromLatin1(commands.join(' '))));
    // The operator's own command came only after the stop.
    if (lastCommand != "[s]")
        QCOMPARE(commands[commands.size() - 2], QByteArray("[s]"));
    // The rows for the run's Stop, a close and a signal have ended the run themselves, so only a
    // run still going is stopped here.
    if (form.runState() == RunControl::State::Running)
        QVERIFY(rig.stopAndWaitIdle(3000));
}

void TestE2eSteering::calibrationTurnSpeedFromTheBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("firstDrive"); // empty: not started
    QTest::newRow("empty: the program's choice") << "" << QByteArray("[=1,-1]");
    QTest::newRow("the operator's") << "3" << QByteArray("[=3,-3]");
    // One above the top of the range from 1 to 10. The next row's 2.5 lies inside the range and is
    // refused for not being whole.
    QTest::newRow("beyond the turn range") << "11" << QByteArray();
    QTest::newRow("not whole") << "2.5" << QByteArray();
}

void TestE2eSteering::calibrationTurnSpeedFromTheBox() {
    QFETCH(QString, typed);
    QFETCH(QByteArray, firstDrive);
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "5"}));
    Form1 &form = *rig.form;
    form.calibrationWindow().showWindow();
    SteeringLink &link = form.steering();
    QLineEdit *box = link.calibrateSpeed();
    QVERIFY(box);
    QCOMPARE(box->accessibleName(), QStringLiteral("Turn speed"));
    QVERIFY(!box->toolTip().isEmpty());
    QVERIFY(!box->placeholderText().isEmpty());
    box->setText(typed);
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    QTest::mouseClick(link.calibrateButton(), Qt::LeftButton);
    steering::SteeringControl &control = form.steering().control();
    if (firstDrive.isEmpty()) {
        // The refusal comes within the click itself, so it is checked without waiting. Both
        // refused values must get the message that names the range.
        QVERIFY(!control.supervisor().active());
        QVERIFY2(link.calibrateOutcome()->text().contains(QLatin1String("from 1 to 10")),
                 qPrintable(link.calibrateOutcome()->text()));
        runEvents(300);
        QVERIFY(driveCommands(rig.sim).isEmpty());
    } else {
        QVERIFY(control.supervisor().active());
        QVERIFY(waitUntil([&] { return !driveCommands(rig.sim).isEmpty(); }, 2000));
        QCOMPARE(driveCommands(rig.sim).first(), firstDrive);
        // The same button ends a calibration under way, and the supervisor must be inactive by the
        // time the click returns.
        QTest::mouseClick(link.calibrateButton(), Qt::LeftButton);
        QVERIFY(!control.supervisor().active());
    }
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// The box has the focus and holds a number, yet Space must act as a stop and leave the "4" as it
// was.
void TestE2eSteering::spaceInTheTurnSpeedBoxStops() {
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "6"}));
    Form1 &form = *rig.form;
    form.calibrationWindow().showWindow();
    SteeringLink &link = form.steering();
    QWidget *window = link.calibrateSpeed()->window();
    link.calibrateSpeed()->setText(QStringLiteral("4"));
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    QTest::mouseClick(link.calibrateButton(), Qt::LeftButton);
    steering::SteeringControl &control = link.control();
    QVERIFY(waitUntil([&] { return !driveCommands(rig.sim).isEmpty(); }, 2000));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    link.calibrateSpeed()->setFocus();
    QTest::keyClick(link.calibrateSpeed(), Qt::Key_Space);
    QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
    QVERIFY2(control.stateText().startsWith(QLatin1String("stopped")),
             qPrintable(control.stateText()));
    QCOMPARE(link.calibrateSpeed()->text(), QStringLiteral("4")); // nothing typed
    // Gives a late drive command time to arrive, which would then stand last in place of "[s]".
    runEvents(500);
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

void TestE2eSteering::motorTestThroughTheWindow_data() {
    QTest::addColumn<QString>("way"); // how it ends
    QTest::newRow("runs to the end") << "end";
    QTest::newRow("Space in the Calibration window") << "space";
    QTest::newRow("pressed again") << "again";
}

// Runs the motor test to its end or breaks it off. Only a finished test may unlock the box that
// subtracts the motors' field.
void TestE2eSteering::motorTestThroughTheWindow() {
    QFETCH(QString, way);
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "7", "--motor-field", "8,0", "--noise", "0"}));
    Form1 &form = *rig.form;
    form.calibrationWindow().showWindow();
    MotorTestPanel *panel = form.steering().motorTest();
    QVERIFY(panel);
    for (QWidget *w : QList<QWidget *>{panel->ButtonMotorTest, panel->CheckSubtract}) {
        QVERIFY(!w->toolTip().isEmpty());
        QVERIFY(!w->accessibleName().isEmpty());
    }
    QVERIFY(!panel->CheckSubtract->isEnabled());
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    QTest::mouseClick(panel->ButtonMotorTest, Qt::LeftButton);
    steering::SteeringControl &control = form.steering().control();
    QVERIFY(control.supervisor().active());
    // The wheels stopped for the field at rest, then forward at a third of the move speed.
    QVERIFY(waitUntil([&] { return driveCommands(rig.sim).size() >= 2; }, 4000));
    // The move speed is 10, and a third of it as a whole number is 3, hence "[=3,3]".
    QCOMPARE(driveCommands(rig.sim).mid(0, 2), (QList<QByteArray>{"[s]", "[=3,3]"}));
    if (way == QLatin1String("end")) {
        // The long limit leaves room for all the stages of the test. As for the figures below, a
        // disturbance of 27% at right angles to the field turns the heading by atan(0.27), about
        // 15°.
        QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 20000));
        // 8 counts a unit at the move speed 10: 80 counts, 27% of the field but 15° of
        // heading: not fine.
        QVERIFY2(panel->LabelResult->text().contains(QLatin1String("doubtful")),
                 qPrintable(panel->LabelResult->text()));
        // A doubtful result is still a result: the box is enabled, and the choice is left to the
        // operator.
        QVERIFY(panel->CheckSubtract->isEnabled());
        QVERIFY(control.motorField());
        QTest::mouseClick(panel->CheckSubtract, Qt::LeftButton);
        QVERIFY(control.subtractMotorField());
    } else {
        if (way == QLatin1String("space")) {
            QWidget *window = panel->window();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
            // Sent to the window itself and not to a control in it, so that no button takes the
            // Space as a press.
            QTest::keyClick(window, Qt::Key_Space);
        } else {
            QTest::mouseClick(panel->ButtonMotorTest, Qt::LeftButton);
        }
        QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
        QVERIFY2(panel->LabelResult->text().startsWith(QLatin1String("stopped")),
                 qPrintable(panel->LabelResult->text()));
        QVERIFY(!panel->CheckSubtract->isEnabled());
    }
    // For all three rows: however the test ended, the wheels must be left stopped, with no later
    // command after the "[s]".
    runEvents(500);
    QCOMPARE(driveCommands(rig.sim).last(), QByteArray("[s]"));
    QVERIFY(rig.stopAndWaitIdle(3000));
}

// The windows need a QApplication, which this macro creates. The moc file is included because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestE2eSteering)
#include "test_e2e_steering.moc"
