/*
 * Plugs a virtual SDL pad into the whole console window and checks what reaches the far end of the
 * link. The pad's state goes through the window's gamepad switch to the link; ConsoleRig's peer,
 * or the simulated robot in E2eRig, collects the commands. A test notes how many commands have
 * come, moves the pad, waits for the next ones and compares only those. The gamepad has to be
 * turned on before a VirtualPad is made, because that is what starts SDL's game controller
 * subsystem.
 */
#include "console_log.h"
#include "console_rig.h"
#include "e2e_rig.h"
#include "gamepad_switch.h"
#include "status_line.h"
#include "steering_link.h"
#include "virtual_pad.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

// Each test builds its own window, but SDL's state belongs to the whole process, so a test that
// turns the gamepad on also turns it off. offUnlessTurnedOn is declared first and so normally runs
// before any test has started SDL.
class TestGamepadConsole : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void offUnlessTurnedOn();
    void drivesWhileEnableHeld_data();
    void drivesWhileEnableHeld();
    void followsTheSpeedPanel();
    void nothingWithoutALink();
    void turningItOffStops();
    void keyTurnsItOn();
    void padEndsAnAutomaticMode();
};

void TestGamepadConsole::initTestCase() {
    QLocale::setDefault(QLocale::c());
    // Windows come and go with the tests; closing the last one must not make the application quit
    // between them.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestGamepadConsole::offUnlessTurnedOn() {
    // The program as it always was: no game controller touched, the keys and pad as before.
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QCheckBox *box = form.gamepad()->checkBox();
    QCOMPARE(box->text(), QStringLiteral("Gamepad"));
    QCOMPARE(box->accessibleName(), QStringLiteral("Gamepad"));
    QVERIFY(!box->isChecked());
    QVERIFY(!box->toolTip().isEmpty());
    QVERIFY(!form.gamepad()->padLabel()->isVisible());
    // With the rate field empty, opening the link sends only the commands listed in
    // nothingWithoutALink, so nothing periodic mixes with the drive commands compared below.
    form.TextRate->clear();
    rig.start();
    const int before = rig.peer.commands().size();
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "s"}));
    // The mask covers every subsystem: 0 means that neither opening the window nor driving by
    // mouse started any part of SDL.
    QCOMPARE(SDL_WasInit(SDL_INIT_EVERYTHING), Uint32(0));
    QVERIFY(!form.gamepad()->isOn());
}

// The strings choose the branch in drivesWhileEnableHeld; its last branch takes whatever is
// neither "enable" nor "stop", so a new row needs a branch of its own.
void TestGamepadConsole::drivesWhileEnableHeld_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("enable button let go") << "enable";
    QTest::newRow("A pressed") << "stop";
    QTest::newRow("pad unplugged") << "unplug";
}

void TestGamepadConsole::drivesWhileEnableHeld() {
    QFETCH(QString, way);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QTest::mouseClick(form.gamepad()->checkBox(), Qt::LeftButton);
    QVERIFY(form.gamepad()->isOn());
    QVERIFY(SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0);
    QLabel *name = form.gamepad()->padLabel();
    // Seen before the pad exists, so that the name awaited further down can only come from
    // plugging it in.
    QTRY_COMPARE(name->text(), QStringLiteral("no pad"));
    VirtualPad pad;
    QVERIFY2(pad.isValid(), qPrintable(pad.error()));
    // The status line names the pad.
    QTRY_COMPARE(name->text(), QStringLiteral("Test Pad"));
    QVERIFY(name->isVisible());
    QCOMPARE(name->parentWidget()->parentWidget(), static_cast<QWidget *>(form.statusLine()));

    const int before = rig.peer.commands().size();
    // The event loop does not run between these two calls, so the next poll reads button and stick
    // together and a single command follows.
    pad.enable(true);
    pad.stick(32767, 0);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=4,-4"}));
    // Through the drive pad's path: listed in the console log as the pad's own commands are.
    const ConsoleLog &log = form.consoleLog();
    QCOMPARE(log.entry(log.rowCount() - 1).source, QStringLiteral("gamepad"));

    QElapsedTimer letGo;
    letGo.start();
    if (way == QLatin1String("enable"))
        pad.enable(false);
    else if (way == QLatin1String("stop"))
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
    else
        pad.unplug();
    QVERIFY(rig.peer.waitForCommands(before + 2));
    qInfo("%s to \"s\" at the robot: %lld ms", qPrintable(way),
          static_cast<long long>(letGo.elapsed()));
    // The time covers the whole way: the poll that notices the change, the link and the peer's
    // reading of it.
    QVERIFY(letGo.elapsed() < 250);
    // Leaves time for a repeated or late command to arrive, which the exact comparison would then
    // show.
    QTest::qWait(100);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=4,-4", "s"}));
    if (way == QLatin1String("unplug"))
        QTRY_COMPARE(name->text(), QStringLiteral("no pad"));
    form.gamepad()->setOn(false);
}

// The pad's limits come from the speed panel once its OK is clicked: 25 for driving, 1 for
// turning. Forward and right together would be 26 and 24; scaled by 25/26 to stay within 25 they
// become 25 and 23.
void TestGamepadConsole::followsTheSpeedPanel() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    form.HScrollVmaxEnter->setValue(25);
    form.HScrollTmaxEnter->setValue(1);
    QTest::mouseClick(form.CommandSpeedOk, Qt::LeftButton);
    form.gamepad()->setOn(true);
    VirtualPad pad;
    QTRY_COMPARE(form.gamepad()->padLabel()->text(), QStringLiteral("Test Pad"));
    const int before = rig.peer.commands().size();
    pad.enable(true);
    pad.stick(0, -32768);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    pad.stick(32767, -32768);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    // The stick is still at forward right, yet the result is a pure left turn: the d-pad replaces
    // the stick and is not added to it.
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    QVERIFY(rig.peer.waitForCommands(before + 3));
    pad.enable(false);
    QVERIFY(rig.peer.waitForCommands(before + 4));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=25,25", "=25,23", "=-1,1", "s"}));
    form.gamepad()->setOn(false);
}

void TestGamepadConsole::nothingWithoutALink() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    // Turned on before rig.start(), so the pad's first drive finds no link to go out on.
    form.gamepad()->setOn(true);
    VirtualPad pad;
    QTRY_COMPARE(form.gamepad()->padLabel()->text(), QStringLiteral("Test Pad"));
    pad.enable(true);
    pad.stick(0, -32768);
    QTest::qWait(150);
    QVERIFY(rig.peer.received().isEmpty());
    // The link opens with the enable button held: nothing drives until it is pressed anew.
    form.TextRate->clear();
    rig.start();
    QTest::qWait(150);
    QCOMPARE(rig.peer.commands(), QList<QByteArray>({"t", ".rT=3", ".r+=5"}));
    const int before = rig.peer.commands().size();
    pad.enable(false);
    // The button must stay up long enough for a poll to read it; let go and pressed between two
    // polls, it would look held throughout.
    QTest::qWait(60);
    pad.enable(true);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    pad.enable(false);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QTest::qWait(100);
    // The stick has been fully forward since before the link opened, so pressing the enable button
    // alone is enough to drive.
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "s"}));
    form.gamepad()->setOn(false);
}

void TestGamepadConsole::turningItOffStops() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    form.gamepad()->setOn(true);
    {
        VirtualPad pad;
        QTRY_COMPARE(form.gamepad()->padLabel()->text(), QStringLiteral("Test Pad"));
        const int before = rig.peer.commands().size();
        pad.enable(true);
        pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
        QVERIFY(rig.peer.waitForCommands(before + 1));
        // The enable button and the d-pad are still held here, so the "s" can only come from
        // turning the gamepad off.
        QTest::mouseClick(form.gamepad()->checkBox(), Qt::LeftButton);
        QVERIFY(rig.peer.waitForCommands(before + 2));
        QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "s"}));
        QVERIFY(!form.gamepad()->isOn());
        QVERIFY(!form.gamepad()->padLabel()->isVisible());
    }
    QCOMPARE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), Uint32(0));
}

void TestGamepadConsole::keyTurnsItOn() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    form.activateWindow();
    // Qt delivers a shortcut only to the active window, so the key must not be sent earlier.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(form.gamepad()->isOn()); // a button's key clicks it as an animated click
    QVERIFY(form.gamepad()->checkBox()->isChecked());
    QTest::keyClick(&form, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(!form.gamepad()->isOn());
    QCOMPARE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), Uint32(0));
}

void TestGamepadConsole::padEndsAnAutomaticMode() {
    // A turn under way against robot-sim: the pad driving ends it, as a drive button does,
    // and the pad's let-go stops the robot.
    E2eRig rig;
    QVERIFY(rig.launch({"--seed", "4"}));
    Form1 &form = *rig.form;
    rig.start();
    // The turn starts only after readings have come in from the simulated robot.
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    form.gamepad()->setOn(true);
    VirtualPad pad;
    QTRY_COMPARE(form.gamepad()->padLabel()->text(), QStringLiteral("Test Pad"));
    steering::SteeringControl &control = form.steering().control();
    QVERIFY(control.turnTo(180));
    QVERIFY(waitUntil([&] { return control.supervisor().active(); }, 2000));
    pad.stick(-32768, 0);
    pad.enable(true);
    QVERIFY(waitUntil([&] { return !control.supervisor().active(); }, 2000));
    QVERIFY2(control.stateText().contains(QLatin1String("drive pad")),
             qPrintable(control.stateText()));
    QVERIFY(waitUntil([&] { return rig.sim.commands().contains("[=-4,4]"); }, 2000));
    // Counted before the button is let go, so that an earlier "[s]" cannot pass for the one the
    // release causes.
    const qsizetype released = rig.sim.commands().size();
    pad.enable(false);
    // The scans go on after it: looked for among what came since, not as the last command.
    QVERIFY(waitUntil([&] { return rig.sim.commands().mid(released).contains("[s]"); }, 2000));
    // Gives the ended turn time to betray itself: one more drive command from it would displace
    // the last two compared below.
    runEvents(500);
    QList<QByteArray> drives;
    // Only drives and stops are kept, since scan commands run in between. The simulator's list has
    // the brackets that the peer's list in the other tests lacks.
    for (const QByteArray &command : rig.sim.commands()) {
        if (command == "[s]" || command.startsWith("[="))
            drives.append(command);
    }
    QCOMPARE(drives.mid(drives.size() - 2), QList<QByteArray>({"[=-4,4]", "[s]"}));
    form.gamepad()->setOn(false);
    QVERIFY(rig.stopAndWaitIdle());
}

QTEST_MAIN(TestGamepadConsole)
#include "test_gamepad_console.moc"
