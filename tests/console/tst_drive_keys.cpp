/*
 * Drives the console's windows with synthetic key events and checks which commands reach the
 * simulated robot at the other end of the link. Most tests build a ConsoleRig, start a run, note
 * how many commands the peer has received, send keys and compare what came after that count. That
 * count has to be taken after the start, because starting a run sends a command of its own. Keys
 * go to whichever widget has the focus, so each such test first makes its window active and places
 * the focus. The key map and the tooltips are checked without a robot.
 */
#include "compass_surface.h"
#include "console_rig.h"
#include "drive_keys.h"
#include "form_compass.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

Q_DECLARE_METATYPE(DriveCommands::Button)

namespace {

// Sends a key event to the focused widget of the active window, as the keyboard would.
void sendKey(QEvent::Type type, int key, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Going by the focus, not by a widget passed in, lets a test find out whether a focused
    // control takes the key for itself.
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    // A failure here is recorded, but QVERIFY returns from this helper alone; the calling test
    // runs on.
    QVERIFY(target);
    // Text boxes insert this text, not the key code. Letter key codes equal the capital letters,
    // so Qt::Key_W becomes "w"; arrows and Enter carry no text.
    const QString text = key == Qt::Key_Space                     ? QStringLiteral(" ")
                         : (key >= Qt::Key_A && key <= Qt::Key_Z) ? QString(QChar(key).toLower())
                                                                  : QString();
    // The shortcut check comes first, as on a real keyboard.
    if (type == QEvent::KeyPress) {
        // A widget can accept this event to claim the key ahead of any shortcut. The key press
        // below is sent either way.
        QKeyEvent override(QEvent::ShortcutOverride, key, modifiers, text, autoRepeat);
        QApplication::sendEvent(target, &override);
    }
    QKeyEvent event(type, key, modifiers, text, autoRepeat);
    QApplication::sendEvent(target, &event);
}

void tapKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    sendKey(QEvent::KeyPress, key, false, modifiers);
    sendKey(QEvent::KeyRelease, key, false, modifiers);
}

// Makes the window active with the focus on the window itself (no control).
bool activate(QWidget *window) {
    // The window has to be active before the focus is set, as focusWidget() reports a widget of
    // the active window. The wait gives up after a timeout, and the caller then fails its QVERIFY.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    window->setFocus();
    // Confirms that the focus really landed on the window; a control left with the focus could
    // swallow the keys.
    return QApplication::focusWidget() == window;
}

} // namespace

class TestDriveKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void keyMap_data();
    void keyMap();

    void keyDrivesLikeItsButton_data();
    void keyDrivesLikeItsButton();
    void heldKeySendsOneCommand();
    void keyInTextBoxDrivesNothing_data();
    void keyInTextBoxDrivesNothing();
    void spaceStopsEvenWithARunButtonFocused();
    void keysRefusedWhileLinkClosed();
    void keysFollowTheSpeeds();
    void enterPressesTheBoxesButton();
    void toolTipsNameTheKeys();
    void everyControlThatActsHasATooltip();
};

void TestDriveKeys::initTestCase() {
    // Numbers are then formatted and read the same way whatever the language settings of the
    // machine.
    QLocale::setDefault(QLocale::c());
    // Windows come and go with each test; without this, closing the last one would ask the
    // application to quit in the middle of the series.
    QApplication::setQuitOnLastWindowClosed(false);
    // Tries once whether a peer can be set up at all. When initTestCase fails, Qt Test skips the
    // test functions, so a missing peer shows as one clear failure.
    QVERIFY(PtyPeer().isValid());
}

void TestDriveKeys::keyMap_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button"); // -1: not a drive key

    using B = DriveCommands::Button;
    // Taking int parameters turns the Qt enum values into int, the type the columns were declared
    // with.
    const auto row = [](const char *name, int key, int modifiers, int button) {
        QTest::newRow(name) << key << modifiers << button;
    };
    row("Up", Qt::Key_Up, 0, int(B::Go));
    row("W", Qt::Key_W, 0, int(B::Go));
    // The keypad flag is ignored, while Ctrl, Shift or Alt makes a key no drive key, as the rows
    // further down show.
    row("keypad Up", Qt::Key_Up, Qt::KeypadModifier, int(B::Go));
    row("Down", Qt::Key_Down, 0, int(B::Back));
    row("S", Qt::Key_S, 0, int(B::Back));
    row("Left", Qt::Key_Left, 0, int(B::Left));
    row("A", Qt::Key_A, 0, int(B::Left));
    row("Right", Qt::Key_Right, 0, int(B::Right));
    row("D", Qt::Key_D, 0, int(B::Right));
    row("Space", Qt::Key_Space, 0, int(B::Stop));
    row("Ctrl+S", Qt::Key_S, Qt::ControlModifier, -1);
    row("Shift+W", Qt::Key_W, Qt::ShiftModifier, -1);
    row("Alt+Left", Qt::Key_Left, Qt::AltModifier, -1);
    row("Q", Qt::Key_Q, 0, -1);
    row("Enter", Qt::Key_Return, 0, -1);
}

void TestDriveKeys::keyMap() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, button);
    const auto found = DriveKeys::buttonFor(key, Qt::KeyboardModifiers(modifiers));
    // Whether a button was found is compared first, so the optional is read just when it holds
    // one.
    QCOMPARE(found.has_value(), button >= 0);
    if (found)
        QCOMPARE(int(*found), button);
}

void TestDriveKeys::keyDrivesLikeItsButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inCompass"); // the compass window is the active one
    QTest::addColumn<QByteArray>("body");

    // The cast is needed because Qt Test checks a row's types against its columns, and Qt::Key is
    // not int. Forward and back send the same value twice, here 10; turns send 4 with opposite
    // signs.
    QTest::newRow("Up") << int(Qt::Key_Up) << false << QByteArray("=10,10");
    QTest::newRow("W") << int(Qt::Key_W) << false << QByteArray("=10,10");
    QTest::newRow("Down") << int(Qt::Key_Down) << false << QByteArray("=-10,-10");
    QTest::newRow("S") << int(Qt::Key_S) << false << QByteArray("=-10,-10");
    QTest::newRow("Left") << int(Qt::Key_Left) << false << QByteArray("=-4,4");
    QTest::newRow("A") << int(Qt::Key_A) << false << QByteArray("=-4,4");
    QTest::newRow("Right") << int(Qt::Key_Right) << false << QByteArray("=4,-4");
    QTest::newRow("D") << int(Qt::Key_D) << false << QByteArray("=4,-4");
    QTest::newRow("Space") << int(Qt::Key_Space) << false << QByteArray("s");
    QTest::newRow("compass Up") << int(Qt::Key_Up) << true << QByteArray("=10,10");
    QTest::newRow("compass Space") << int(Qt::Key_Space) << true << QByteArray("s");
    QTest::newRow("compass D") << int(Qt::Key_D) << true << QByteArray("=4,-4");
}

void TestDriveKeys::keyDrivesLikeItsButton() {
    QFETCH(int, key);
    QFETCH(bool, inCompass);
    QFETCH(QByteArray, body);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear(); // no scans between the commands
    rig.start();
    // The cast gives both branches of the conditional a common type, QWidget pointer.
    QWidget *window = inCompass ? static_cast<QWidget *>(form.compass()) : &form;
    QVERIFY(activate(window));
    if (inCompass)
        form.compass()->CheckShowRaw->setFocus(); // a focused check box: Space is ours
    else
        window->setFocus();
    // Counted after the start, so the commands sent by starting the run stay out of the
    // comparison.
    const int before = rig.peer.commands().size();
    tapKey(key);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    // The wait above ends at the first command; these 50 ms let a surplus one arrive, which the
    // exact list comparison would then catch.
    runEvents(50);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({body}));
    QVERIFY(form.exchange().cmdOk());
    // Space normally toggles a focused check box; still unticked, it shows that the key went to
    // the robot instead.
    if (inCompass)
        QVERIFY(!form.compass()->CheckShowRaw->isChecked());
}

void TestDriveKeys::heldKeySendsOneCommand() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QVERIFY(activate(&form));
    const int before = rig.peer.commands().size();
    sendKey(QEvent::KeyPress, Qt::Key_Up);
    // A held key arrives as release and press pairs marked as auto-repeat. Ten such pairs between
    // one real press and one real release must still add up to a single command.
    for (int i = 0; i < 10; ++i) {
        sendKey(QEvent::KeyRelease, Qt::Key_Up, true);
        sendKey(QEvent::KeyPress, Qt::Key_Up, true);
    }
    sendKey(QEvent::KeyRelease, Qt::Key_Up);
    // Nothing further is expected, so there is no command to wait for; a fixed time is given for
    // extra ones to turn up.
    runEvents(200);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10"}));
}

void TestDriveKeys::keyInTextBoxDrivesNothing_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("inCompass");

    QTest::newRow("cmd") << "TextCmdDebug" << false;
    QTest::newRow("Port") << "Module1Port" << false;
    QTest::newRow("Rate") << "TextRate" << false;
    QTest::newRow("+dx") << "TextAtx" << true;
}

void TestDriveKeys::keyInTextBoxDrivesNothing() {
    QFETCH(QString, box);
    QFETCH(bool, inCompass);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    rig.start();
    form.TextRate->clear(); // no scans from here on
    // Lets whatever is already under way reach the peer, so that it falls before the count taken
    // below.
    runEvents(150);
    QWidget *window = inCompass ? static_cast<QWidget *>(form.compass()) : &form;
    // The box is looked up by object name, so the strings in the rows have to match the names set
    // on the widgets.
    auto *edit = window->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    QVERIFY(activate(window));
    edit->setFocus();
    // The box may hold a preset value, and the final comparison is with the whole text.
    edit->clear();
    const int before = rig.peer.commands().size();
    // The arrows come last because Left moves the cursor: letters typed after it would land in
    // front of the space and change the expected text.
    for (int key :
         {Qt::Key_W, Qt::Key_A, Qt::Key_S, Qt::Key_D, Qt::Key_Space, Qt::Key_Up, Qt::Key_Left})
        tapKey(key);
    runEvents(100);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>());
    // The keys did reach the box: four letters and the space, with nothing added by the arrows.
    QCOMPARE(edit->text(), QStringLiteral("wasd "));
}

void TestDriveKeys::spaceStopsEvenWithARunButtonFocused() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(activate(&form));

    // Idle: "Start" has the focus, and Space neither presses it nor sends anything.
    form.StartButton->setFocus();
    // Without the focus on this button the test would say nothing about Space pressing it.
    QCOMPARE(QApplication::focusWidget(), form.StartButton);
    tapKey(Qt::Key_Space);
    runEvents(100);
    QCOMPARE(form.runState(), RunControl::State::Idle);
    // received() is empty, so not a single byte went out, let alone a complete command.
    QVERIFY(rig.peer.received().isEmpty());

    // Running: "Stop" (the run's) has the focus; Space stops the robot and the run goes on.
    form.Module1Port->setText(QStringLiteral("1"));
    tapKey(Qt::Key_Space); // still nothing: the link is closed
    // An empty rate means no scans, so "s" can be the one command after the count.
    form.TextRate->clear();
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    form.QuitButton->setFocus();
    QCOMPARE(QApplication::focusWidget(), form.QuitButton);
    const int before = rig.peer.commands().size();
    tapKey(Qt::Key_Space);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"s"}));
    // A focused button normally takes Space as a click, which here would have ended the run.
    QCOMPARE(form.runState(), RunControl::State::Running);
}

void TestDriveKeys::keysRefusedWhileLinkClosed() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(activate(&form));
    for (int key : {Qt::Key_Up, Qt::Key_S, Qt::Key_A, Qt::Key_Right, Qt::Key_Space})
        tapKey(key);
    runEvents(50);
    QVERIFY(rig.peer.received().isEmpty());

    // After a run the pad is disabled again, and so are its keys.
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    // Waits until the run is really over; a scan still under way would raise the count taken
    // below.
    QVERIFY(rig.stopAndWaitIdle());
    QVERIFY(activate(&form));
    const int before = rig.peer.commands().size();
    tapKey(Qt::Key_Up);
    runEvents(100);
    QCOMPARE(rig.peer.commands().size(), before);
}

void TestDriveKeys::keysFollowTheSpeeds() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    // The two values come back in the commands at the end: 25 as "=25,25" for forward, 1 as
    // "=1,-1" for a right turn.
    form.HScrollVmaxEnter->setValue(25);
    form.HScrollTmaxEnter->setValue(1);
    QVERIFY(activate(&form));
    // The focus is first put on the panel's own button, so the check after the click proves that
    // it was moved away.
    form.CommandSpeedOk->setFocus();
    QTest::mouseClick(form.CommandSpeedOk, Qt::LeftButton);
    // The focus goes back to the button that opened the panel, not into a text box.
    QCOMPARE(QApplication::focusWidget(), form.CommandSettings);
    const int before = rig.peer.commands().size();
    tapKey(Qt::Key_W);

    QVERIFY(rig.peer.waitForCommands(before + 1));
    tapKey(Qt::Key_Right);
    // Each command is awaited before the next step, so both are in the peer's list, in order, when
    // it is compared.
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=25,25", "=1,-1"}));
}

void TestDriveKeys::enterPressesTheBoxesButton() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    QVERIFY(activate(&form));
    form.Module1Port->setFocus();
    // The port number is typed through the box itself, as an operator would, and Return in the
    // same box then starts the run.
    QTest::keyClicks(form.Module1Port, QStringLiteral("1"));
    QTest::keyClick(form.Module1Port, Qt::Key_Return);
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.exchange().connected());
    // A second Enter meets a disabled "Start".
    QTest::keyClick(form.Module1Port, Qt::Key_Return);
    // Starting a run sends one "t"; a second start would have sent another.
    QCOMPARE(rig.peer.commands().count("t"), 1);
    // The run took the focus out of "Port": the keys drive now.
    QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    int before = rig.peer.commands().size();
    tapKey(Qt::Key_W);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10"}));

    form.TextCmdDebug->setFocus();
    QTest::keyClicks(form.TextCmdDebug, QStringLiteral("t"));
    // Counted anew, otherwise the "=10,10" from the step before would be in the list too.
    before = rig.peer.commands().size();
    // Key_Enter is the Enter of the number pad, while the port box above got Key_Return; both have
    // to press the button.
    QTest::keyClick(form.TextCmdDebug, Qt::Key_Enter);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"t"}));
    // The peer's answer to "t" is shown in the response box, and the check box tells that the
    // command succeeded.
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("ok"));
    QVERIFY(form.CheckCmdOk->isChecked());
}

void TestDriveKeys::toolTipsNameTheKeys() {
    PortMap ports;
    Form1 form(ports);
    using B = DriveCommands::Button;
    const QList<QPair<QPushButton *, B>> pad = {{form.ButtonGo, B::Go},
                                                {form.ButtonBack, B::Back},
                                                {form.ButtonLeft, B::Left},
                                                {form.ButtonRight, B::Right},
                                                {form.ButtonStop, B::Stop}};
    // The expected key names come from DriveKeys itself, so a changed key map must show up in the
    // tooltips as well.
    for (const auto &[button, which] : pad)
        QVERIFY2(button->toolTip().contains(DriveKeys::keyNames(which)),
                 qPrintable(button->toolTip()));
}

void TestDriveKeys::everyControlThatActsHasATooltip() {
    PortMap ports;
    Form1 form(ports);
    for (QWidget *window :
         {static_cast<QWidget *>(&form), static_cast<QWidget *>(form.compass())}) {
        // The search goes through all levels of child widgets, so a newly added control is covered
        // without a change here.
        for (QWidget *control : window->findChildren<QWidget *>()) {
            // Counts as acting: buttons, check boxes included, scroll bars, text boxes that can be
            // typed in, and the compass drawing surface, which is none of these types and is
            // therefore named.
            const bool acts = qobject_cast<QAbstractButton *>(control) ||
                              qobject_cast<QScrollBar *>(control) ||
                              (qobject_cast<QLineEdit *>(control) && control->isEnabled()) ||
                              control == form.compass()->surface;
            // Disabled controls are passed over. The drive pad is disabled while no link is open,
            // so its tooltips are left to toolTipsNameTheKeys.
            if (acts && control->isEnabled())
                QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
    }
    // For the rate a tooltip is not enough: it has to give the unit and the accepted range.
    const QString rate = form.TextRate->toolTip();
    QVERIFY2(rate.contains(QLatin1String("Milliseconds between scans")) &&
                 rate.contains(QLatin1String("1 to 10000")),
             qPrintable(rate));
    QVERIFY(form.StartButton->toolTip().contains(QLatin1String("Enter")));
    QVERIFY(form.CommandCmdGo->toolTip().contains(QLatin1String("Enter")));
}

// These tests show real widgets, so they need the main that creates a QApplication.
QTEST_MAIN(TestDriveKeys)
#include "tst_drive_keys.moc"
