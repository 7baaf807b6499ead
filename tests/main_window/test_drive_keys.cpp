#include "compass_surface.h"
#include "console_rig.h"
#include "drive_keys.h"
#include "form_compass.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

Q_DECLARE_METATYPE(DriveCommands::Button)

namespace {

// Sends a key event to the focused widget of the active window, as the keyboard would.
void sendKey(QEvent::Type type, int key, bool autoRepeat = false,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget *target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY(target);
    const QString text = key == Qt::Key_Space                     ? QStringLiteral(" ")
                         : (key >= Qt::Key_A && key <= Qt::Key_Z) ? QString(QChar(key).toLower())
                         : (key >= Qt::Key_0 && key <= Qt::Key_9) ? QString(QChar(key))
                                                                  : QString();
    // The shortcut check comes first, as on a real keyboard.
    if (type == QEvent::KeyPress) {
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
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    window->setFocus();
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
    void keysInTextBox_data();
    void keysInTextBox();
    void spaceInNumberBoxWithoutLink();
    void spaceOnFocusedControl_data();
    void spaceOnFocusedControl();
    void startByCommandLineLeavesNoBoxFocused();
    void keysRefusedWhileLinkClosed();
    void keysFollowTheSpeeds();
    void enterPressesTheBoxesButton();
    void toolTipsNameTheKeys();
    void everyControlThatActsHasATooltip();
};

void TestDriveKeys::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PtyPeer().isValid());
}

void TestDriveKeys::keyMap_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("button"); // -1: not a drive key

    using B = DriveCommands::Button;
    const auto row = [](const char *name, int key, int modifiers, int button) {
        QTest::newRow(name) << key << modifiers << button;
    };
    row("Up", Qt::Key_Up, 0, int(B::Go));
    row("W", Qt::Key_W, 0, int(B::Go));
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
    QCOMPARE(found.has_value(), button >= 0);
    if (found)
        QCOMPARE(int(*found), button);
}

void TestDriveKeys::keyDrivesLikeItsButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("inCompass"); // the compass window is the active one
    QTest::addColumn<QByteArray>("body");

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
    QWidget *window = inCompass ? static_cast<QWidget *>(form.compass()) : &form;
    QVERIFY(activate(window));
    window->setFocus();
    const int before = rig.peer.commands().size();
    tapKey(key);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    runEvents(50);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({body}));
    QVERIFY(form.exchange().cmdOk());
}

void TestDriveKeys::heldKeySendsOneCommand() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QVERIFY(activate(&form));
    const int before = rig.peer.commands().size();
    sendKey(QEvent::KeyPress, Qt::Key_Up);
    for (int i = 0; i < 10; ++i) {
        sendKey(QEvent::KeyRelease, Qt::Key_Up, true);
        sendKey(QEvent::KeyPress, Qt::Key_Up, true);
    }
    sendKey(QEvent::KeyRelease, Qt::Key_Up);
    runEvents(200);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10"}));
}

void TestDriveKeys::keysInTextBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("inCompass");
    QTest::addColumn<bool>("typesSpace"); // the box's text may hold a space

    QTest::newRow("cmd") << "TextCmdDebug" << false << true;
    QTest::newRow("Port") << "Module1Port" << false << false;
    QTest::newRow("Rate") << "TextRate" << false << false;
    QTest::newRow("+dx") << "TextAtx" << true << false;
    QTest::newRow("+dy") << "TextAty" << true << false;
}

void TestDriveKeys::keysInTextBox() {
    QFETCH(QString, box);
    QFETCH(bool, inCompass);
    QFETCH(bool, typesSpace);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    rig.start();
    form.TextRate->clear(); // no scans from here on
    runEvents(150);
    QWidget *window = inCompass ? static_cast<QWidget *>(form.compass()) : &form;
    auto *edit = window->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    QVERIFY(activate(window));
    edit->setFocus();
    edit->clear();
    const int before = rig.peer.commands().size();
    // Letters and arrows are text in every box; Space only where a space can be part of it,
    // elsewhere it stops the robot.
    for (int key :
         {Qt::Key_W, Qt::Key_A, Qt::Key_Space, Qt::Key_S, Qt::Key_D, Qt::Key_Up, Qt::Key_Left})
        tapKey(key);
    if (!typesSpace)
        QVERIFY(rig.peer.waitForCommands(before + 1));
    runEvents(100);
    QCOMPARE(rig.commandsSince(before),
             typesSpace ? QList<QByteArray>() : QList<QByteArray>({"s"}));
    QCOMPARE(edit->text(), typesSpace ? QStringLiteral("wa sd") : QStringLiteral("wasd"));
    QCOMPARE(QApplication::focusWidget(), edit);
}

void TestDriveKeys::spaceInNumberBoxWithoutLink() {
    // No link: nothing to stop, and still no space typed into a number.
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(activate(&form));
    form.Module1Port->setFocus();
    tapKey(Qt::Key_1);
    tapKey(Qt::Key_Space);
    runEvents(50);
    QCOMPARE(form.Module1Port->text(), QStringLiteral("1"));
    QVERIFY(rig.peer.received().isEmpty());
}

void TestDriveKeys::spaceOnFocusedControl_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("inCompass");
    QTest::addColumn<bool>("linkOpen");
    QTest::addColumn<int>("clicks");                 // of the focused control
    QTest::addColumn<QList<QByteArray>>("commands"); // what reaches the robot

    using L = QList<QByteArray>;
    const auto row = [](const char *name, const char *control, bool inCompass, bool linkOpen,
                        int clicks, const L &commands) {
        QTest::newRow(name) << QString::fromLatin1(control) << inCompass << linkOpen << clicks
                            << commands;
    };
    // No link: Space is the control's own, as in any window.
    row("Start, no link", "StartButton", false, false, 1, L());
    row("Speed Settings, no link", "CommandSettings", false, false, 1, L());
    row("go, no link", "CommandCmdGo", false, false, 1, L());
    // Link open: the robot stops first, then the control acts.
    row("Speed Settings", "CommandSettings", false, true, 1, L({"s"}));
    row("go", "CommandCmdGo", false, true, 1, L({"s", "t"}));
    row("run's Stop", "QuitButton", false, true, 1, L({"s", "s", ".rT=3", ".r+=2"}));
    row("Show Raw values", "CheckShowRaw", true, true, 1, L({"s"}));
    row("Reset", "CommandRescale", true, true, 1, L({"s"}));
    // On the drive pad Space only stops.
    row("pad Go", "ButtonGo", false, true, 0, L({"s"}));
    row("pad Left", "ButtonLeft", false, true, 0, L({"s"}));
    row("pad Stop", "ButtonStop", false, true, 1, L({"s"}));
}

void TestDriveKeys::spaceOnFocusedControl() {
    QFETCH(QString, control);
    QFETCH(bool, inCompass);
    QFETCH(bool, linkOpen);
    QFETCH(int, clicks);
    QFETCH(QList<QByteArray>, commands);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear(); // no scans
    form.TextCmdDebug->setText(QStringLiteral("t"));
    if (linkOpen)
        rig.start();
    QWidget *window = inCompass ? static_cast<QWidget *>(form.compass()) : &form;
    auto *target = window->findChild<QAbstractButton *>(control);
    QVERIFY(target);
    QVERIFY(activate(window));
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    const bool checkedBefore = target->isChecked();
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    const int before = rig.peer.commands().size();

    tapKey(Qt::Key_Space);
    if (!commands.isEmpty())
        QVERIFY(rig.peer.waitForCommands(before + int(commands.size())));
    runEvents(100);
    QCOMPARE(rig.commandsSince(before), commands);
    QCOMPARE(int(clicked.size()), clicks);
    if (target->isCheckable())
        QCOMPARE(target->isChecked(), checkedBefore != (clicks == 1));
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
    form.HScrollVmaxEnter->setValue(25);
    form.HScrollTmaxEnter->setValue(1);
    QVERIFY(activate(&form));
    form.CommandSpeedOk->setFocus();
    QTest::mouseClick(form.CommandSpeedOk, Qt::LeftButton);
    // The focus goes back to the button that opened the panel, not into a text box.
    QCOMPARE(QApplication::focusWidget(), form.CommandSettings);
    const int before = rig.peer.commands().size();
    tapKey(Qt::Key_W);

    QVERIFY(rig.peer.waitForCommands(before + 1));
    tapKey(Qt::Key_Right);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=25,25", "=1,-1"}));
}

void TestDriveKeys::enterPressesTheBoxesButton() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    QVERIFY(activate(&form));
    form.Module1Port->setFocus();
    QTest::keyClicks(form.Module1Port, QStringLiteral("1"));
    QTest::keyClick(form.Module1Port, Qt::Key_Return);
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.exchange().connected());
    // A second Enter meets a disabled "Start".
    QTest::keyClick(form.Module1Port, Qt::Key_Return);
    QCOMPARE(rig.peer.commands().count("t"), 1);
    // The run took the focus out of "Port": the keys drive now.
    QVERIFY(!qobject_cast<QLineEdit *>(QApplication::focusWidget()));
    int before = rig.peer.commands().size();
    tapKey(Qt::Key_W);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10"}));

    form.TextCmdDebug->setFocus();
    QTest::keyClicks(form.TextCmdDebug, QStringLiteral("t"));
    before = rig.peer.commands().size();
    QTest::keyClick(form.TextCmdDebug, Qt::Key_Enter);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"t"}));
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("ok"));
    QVERIFY(form.CheckCmdOk->isChecked());
}

void TestDriveKeys::startByCommandLineLeavesNoBoxFocused() {
    // As --start does it: the run is started before the window has ever been active.
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    form.Module1Port->setText(QStringLiteral("1"));
    form.StartButton->click();
    QCOMPARE(form.runState(), RunControl::State::Running);
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY2(!qobject_cast<QLineEdit *>(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                    : QStringLiteral("none")));
    const int before = rig.peer.commands().size();
    tapKey(Qt::Key_D);
    tapKey(Qt::Key_Space);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=4,-4", "s"}));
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
    for (const auto &[button, which] : pad)
        QVERIFY2(button->toolTip().contains(DriveKeys::keyNames(which)),
                 qPrintable(button->toolTip()));
}

void TestDriveKeys::everyControlThatActsHasATooltip() {
    PortMap ports;
    Form1 form(ports);
    for (QWidget *window :
         {static_cast<QWidget *>(&form), static_cast<QWidget *>(form.compass())}) {
        for (QWidget *control : window->findChildren<QWidget *>()) {
            const bool acts = qobject_cast<QAbstractButton *>(control) ||
                              qobject_cast<QScrollBar *>(control) ||
                              (qobject_cast<QLineEdit *>(control) && control->isEnabled()) ||
                              control == form.compass()->surface;
            if (acts && control->isEnabled())
                QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
        }
    }
    const QString rate = form.TextRate->toolTip();
    QVERIFY2(rate.contains(QLatin1String("Milliseconds between scans")) &&
                 rate.contains(QLatin1String("1 to 10000")),
             qPrintable(rate));
    QVERIFY(form.StartButton->toolTip().contains(QLatin1String("Enter")));
    QVERIFY(form.CommandCmdGo->toolTip().contains(QLatin1String("Enter")));
}

QTEST_MAIN(TestDriveKeys)
#include "test_drive_keys.moc"
