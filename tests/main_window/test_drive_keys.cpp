#include "calibration_window.h"
#include "compass_surface.h"
#include "console_log_window.h"
#include "console_rig.h"
#include "drive_keys.h"
#include "form_compass.h"
#include "gamepad_switch.h"
#include "record_switch.h"
#include "status_line.h"
#include "steering_link.h"
#include "steering_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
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

// Where the keyboard's keys go now.
QWidget *focused() {
    QWidget *target = QApplication::focusWidget();
    return target ? target : QApplication::activeWindow();
}

// The operator's commands since from: the drive pad's and the keys', without the scans.
QList<QByteArray> drivesSince(const ConsoleRig &rig, int from) {
    QList<QByteArray> drives;
    for (const QByteArray &command : rig.commandsSince(from)) {
        if (!command.contains("iC0"))
            drives.append(command);
    }
    return drives;
}

// Makes the window active with the focus on the window itself (no control).
bool activate(QWidget *window) {
    // A window just shown (the compass window at "Start") becomes active a moment later.
    runEvents(50);
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    window->setFocus();
    return QApplication::focusWidget() == window;
}

// A run without scans, so that only the keys' commands reach the robot, with the main window
// active.
bool startWithoutScans(ConsoleRig &rig) {
    rig.form->TextRate->clear();
    rig.start();
    return activate(&*rig.form);
}

} // namespace

class TestDriveKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void keyMap_data();
    void keyMap();

    void keyDrivesWhileHeld_data();
    void keyDrivesWhileHeld();
    void autoRepeatNeitherStuttersNorResends_data();
    void autoRepeatNeitherStuttersNorResends();
    void secondKeyHeld();
    void releaseWithModifierStillStops();
    void letGoByFocus_data();
    void letGoByFocus();
    void strayTypingStopsAtRelease();
    void typedTextNeverDrives_data();
    void typedTextNeverDrives();
    void latchBoxIsAnAddition();
    void keysInTextBox_data();
    void keysInTextBox();
    void spaceInNumberBoxWithoutLink();
    void spaceOnFocusedControl_data();
    void spaceOnFocusedControl();
    void spaceKeepsTheCompassHistory();
    void spaceTypesInAFileName();
    void ctrlArrowsTurnFromTarget_data();
    void ctrlArrowsTurnFromTarget();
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

void TestDriveKeys::keyDrivesWhileHeld_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("window"); // the active one
    QTest::addColumn<QByteArray>("body");

    const auto row = [](const char *name, int key, const char *window, const char *body) {
        QTest::newRow(name) << key << QString::fromLatin1(window) << QByteArray(body);
    };
    row("Up", Qt::Key_Up, "main", "=10,10");
    row("W", Qt::Key_W, "main", "=10,10");
    row("Down", Qt::Key_Down, "main", "=-10,-10");
    row("S", Qt::Key_S, "main", "=-10,-10");
    row("Left", Qt::Key_Left, "main", "=-4,4");
    row("A", Qt::Key_A, "main", "=-4,4");
    row("Right", Qt::Key_Right, "main", "=4,-4");
    row("D", Qt::Key_D, "main", "=4,-4");
    row("Space", Qt::Key_Space, "main", "s");
    row("compass Up", Qt::Key_Up, "compass", "=10,10");
    row("compass Space", Qt::Key_Space, "compass", "s");
    row("compass D", Qt::Key_D, "compass", "=4,-4");
    row("Steering W", Qt::Key_W, "steering", "=10,10");
    row("Steering Left", Qt::Key_Left, "steering", "=-4,4");
    row("Calibration S", Qt::Key_S, "calibration", "=-10,-10");
    row("Calibration Right", Qt::Key_Right, "calibration", "=4,-4");
}

void TestDriveKeys::keyDrivesWhileHeld() {
    QFETCH(int, key);
    QFETCH(QString, window);
    QFETCH(QByteArray, body);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear(); // no scans between the commands
    rig.start();
    QWidget *in = &form;
    if (window == QLatin1String("compass")) {
        in = form.compass();
    } else if (window == QLatin1String("steering")) {
        form.steering().showWindow();
        in = form.steering().window();
    } else if (window == QLatin1String("calibration")) {
        form.calibrationWindow().showWindow();
        in = form.calibrationWindow().window();
    }
    QVERIFY(activate(in));
    const int before = rig.peer.commands().size();
    QElapsedTimer pressed;
    pressed.start();
    QTest::keyPress(focused(), Qt::Key(key));
    QVERIFY(rig.peer.waitForCommands(before + 1));
    qInfo("press to \"%s\" at the robot: %lld ms", body.constData(),
          static_cast<long long>(pressed.elapsed()));
    runEvents(100);
    // Held: the command and nothing else, for as long as it is held.
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({body}));
    QVERIFY(form.exchange().cmdOk());

    QElapsedTimer released;
    released.start();
    QTest::keyRelease(focused(), Qt::Key(key));
    const bool space = key == Qt::Key_Space;
    if (!space) {
        QVERIFY(rig.peer.waitForCommands(before + 2));
        qInfo("release to \"s\" at the robot: %lld ms", static_cast<long long>(released.elapsed()));
    }
    runEvents(50);
    QCOMPARE(rig.commandsSince(before),
             space ? QList<QByteArray>({body}) : QList<QByteArray>({body, "s"}));
}

void TestDriveKeys::autoRepeatNeitherStuttersNorResends_data() {
    QTest::addColumn<bool>("latched");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::newRow("held") << false << QList<QByteArray>({"=10,10", "s"});
    QTest::newRow("latched") << true << QList<QByteArray>({"=10,10"});
}

void TestDriveKeys::autoRepeatNeitherStuttersNorResends() {
    QFETCH(bool, latched);
    QFETCH(QList<QByteArray>, commands);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(startWithoutScans(rig));
    if (latched)
        QTest::mouseClick(form.CheckLatchKeys, Qt::LeftButton);
    QCOMPARE(form.CheckLatchKeys->isChecked(), latched);
    QVERIFY(activate(&form));
    const int before = rig.peer.commands().size();
    sendKey(QEvent::KeyPress, Qt::Key_Up);
    // A held key repeats as pairs of a release and a press, both marked auto-repeat.
    for (int i = 0; i < 10; ++i) {
        sendKey(QEvent::KeyRelease, Qt::Key_Up, true);
        sendKey(QEvent::KeyPress, Qt::Key_Up, true);
        runEvents(5);
    }
    runEvents(100);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10"}));
    sendKey(QEvent::KeyRelease, Qt::Key_Up);
    runEvents(200);
    QCOMPARE(rig.commandsSince(before), commands);
}

void TestDriveKeys::secondKeyHeld() {
    // Up held, Left pressed and let go: the robot turns, then goes on forward; the last key
    // let go stops it.
    ConsoleRig rig;
    QVERIFY(startWithoutScans(rig));
    const int before = rig.peer.commands().size();
    QTest::keyPress(focused(), Qt::Key_Up);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QTest::keyPress(focused(), Qt::Key_Left);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QTest::keyRelease(focused(), Qt::Key_Left);
    QVERIFY(rig.peer.waitForCommands(before + 3));
    QTest::keyRelease(focused(), Qt::Key_Up);
    QVERIFY(rig.peer.waitForCommands(before + 4));
    runEvents(50);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "=-4,4", "=10,10", "s"}));

    // Let go in the order pressed: the first release changes nothing.
    const int next = rig.peer.commands().size();
    QTest::keyPress(focused(), Qt::Key_W);
    QTest::keyPress(focused(), Qt::Key_D);
    QVERIFY(rig.peer.waitForCommands(next + 2));
    QTest::keyRelease(focused(), Qt::Key_W);
    runEvents(100);
    QCOMPARE(rig.commandsSince(next), QList<QByteArray>({"=10,10", "=4,-4"}));
    QTest::keyRelease(focused(), Qt::Key_D);
    QVERIFY(rig.peer.waitForCommands(next + 3));
    QCOMPARE(rig.commandsSince(next), QList<QByteArray>({"=10,10", "=4,-4", "s"}));
}

void TestDriveKeys::releaseWithModifierStillStops() {
    // W pressed, then Shift, then W let go: the release carries Shift and is still W's.
    ConsoleRig rig;
    QVERIFY(startWithoutScans(rig));
    const int before = rig.peer.commands().size();
    QTest::keyPress(focused(), Qt::Key_W);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QTest::keyPress(focused(), Qt::Key_Shift, Qt::ShiftModifier);
    QTest::keyRelease(focused(), Qt::Key_W, Qt::ShiftModifier);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QTest::keyRelease(focused(), Qt::Key_Shift);
    runEvents(50);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "s"}));
}

void TestDriveKeys::letGoByFocus_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("focus into a box") << "box";
    QTest::newRow("focus to a button") << "button";
    QTest::newRow("another window active") << "window";
    QTest::newRow("no window of the program active") << "none";
}

void TestDriveKeys::letGoByFocus() {
    QFETCH(QString, how);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.show();
    QVERIFY(activate(&form));
    const int before = rig.peer.commands().size();
    QTest::keyPress(focused(), Qt::Key_A);
    QVERIFY(rig.peer.waitForCommands(before + 1));

    QElapsedTimer moved;
    moved.start();
    if (how == QLatin1String("box")) {
        form.TextCmdDebug->setFocus(Qt::MouseFocusReason);
    } else if (how == QLatin1String("button")) {
        form.CommandSettings->setFocus(Qt::TabFocusReason);
    } else if (how == QLatin1String("window")) {
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
    } else {
        QApplication::setActiveWindow(nullptr);
    }
    QVERIFY(rig.peer.waitForCommands(before + 2));
    qInfo("focus moved to \"s\" at the robot: %lld ms", static_cast<long long>(moved.elapsed()));
    // The release, wherever it goes now, sends nothing more, and types nothing.
    QTest::keyRelease(focused(), Qt::Key_A);
    runEvents(100);
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=-4,4", "s"}));
    QVERIFY(form.TextCmdDebug->text().isEmpty());
}

void TestDriveKeys::strayTypingStopsAtRelease() {
    // "fast" typed with the focus on the window: A is Left and S is Back, each only while
    // it is down; the robot is stopped when the typing ends.
    ConsoleRig rig;
    QVERIFY(startWithoutScans(rig));
    const int before = rig.peer.commands().size();
    QTest::keyClicks(focused(), QStringLiteral("fast"));
    QVERIFY(rig.waitOperatorCommands());
    runEvents(100);
    // A stop replaces the drive queued behind the one on the line, so "Back" may never go
    // out at all; whatever goes, the last word is "s".
    const QList<QByteArray> sent = rig.commandsSince(before);
    const QByteArray all = sent.join(' ');
    QVERIFY2(sent.size() >= 2 && sent.first() == "=-4,4" && sent.last() == "s", all.constData());
    for (const QByteArray &command : sent)
        QVERIFY2(command == "=-4,4" || command == "=-10,-10" || command == "s", all.constData());
}

void TestDriveKeys::typedTextNeverDrives_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("box");
    QTest::newRow("cmd") << "main"
                         << "TextCmdDebug";
    QTest::newRow("Port") << "main"
                          << "Module1Port";
    QTest::newRow("Rate") << "main"
                          << "TextRate";
    QTest::newRow("+dx") << "compass"
                         << "TextAtx";
    QTest::newRow("Target") << "steering"
                            << "TextTarget";
    QTest::newRow("Declination") << "steering"
                                 << "TextDeclination";
}

void TestDriveKeys::typedTextNeverDrives() {
    QFETCH(QString, window);
    QFETCH(QString, box);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QWidget *in = &form;
    if (window == QLatin1String("compass")) {
        in = form.compass();
    } else if (window == QLatin1String("steering")) {
        form.steering().showWindow();
        in = form.steering().window();
    }
    auto *edit = in->findChild<QLineEdit *>(box);
    QVERIFY(edit);
    QVERIFY(activate(in));
    edit->setFocus();
    edit->clear();
    const int before = rig.peer.commands().size();
    QTest::keyClicks(edit, QStringLiteral("fast wasd"));
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right})
        QTest::keyClick(edit, Qt::Key(key));
    runEvents(100);
    // Space stops the robot in a number box and types nothing there; nothing else is sent.
    const bool typesSpace = box == QLatin1String("TextCmdDebug");
    QCOMPARE(rig.commandsSince(before),
             typesSpace ? QList<QByteArray>() : QList<QByteArray>({"s"}));
    QCOMPARE(edit->text(), typesSpace ? QStringLiteral("fast wasd") : QStringLiteral("fastwasd"));
}

void TestDriveKeys::latchBoxIsAnAddition() {
    PortMap ports;
    Form1 form(ports);
    QCheckBox *latch = form.CheckLatchKeys;
    QVERIFY(latch);
    QCOMPARE(latch->text(), QStringLiteral("Latch drive keys"));
    QCOMPARE(latch->accessibleName(), latch->text());
    QVERIFY(!latch->isChecked());
    QVERIFY(!form.driveKeys()->latched());
    QVERIFY(!latch->toolTip().isEmpty());
    // In the status line, clear of every described control.
    QCOMPARE(latch->parentWidget(), static_cast<QWidget *>(form.statusLine()));
    form.show();
    QVERIFY(activate(&form));
    QVERIFY(latch->isVisible());
    QVERIFY(!form.controlArea().intersects(latch->geometry().translated(form.statusLine()->pos())));
    // Its key ticks it.
    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY(latch->isChecked()); // a button's key clicks it as an animated click
    QVERIFY(form.driveKeys()->latched());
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
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("linkOpen");

    // Each control in each window, with the link open (Space sends "s" and the control is
    // neither pressed nor ticked) and closed (Space is the control's own: one click).
    // Which link states a row is for: a control disabled in one cannot have the focus, and
    // one that asks for a file would wait for an answer.
    enum When { Both, LinkOnly, NoLinkOnly };
    const struct {
        const char *window;
        const char *control;
        When when;
    } controls[] = {
        {"main", "StartButton", NoLinkOnly},
        {"main", "QuitButton", LinkOnly},
        {"main", "CommandSettings", Both},
        {"main", "CommandCmdGo", Both},
        {"main", "CommandCmdLog", Both},
        {"main", "ButtonRecord", Both},
        {"main", "CheckLatchKeys", Both},
        {"main", "CheckGamepad", Both},
        {"main", "ButtonGo", LinkOnly},
        {"main", "ButtonLeft", LinkOnly},
        {"main", "ButtonStop", LinkOnly},
        {"compass", "CommandRescale", Both},
        {"compass", "CheckShowRaw", Both},
        {"compass", "CommandCalibration", Both},
        {"compass", "CommandSavePicture", LinkOnly},
        {"steering", "ButtonTurnTo", Both},
        {"steering", "ButtonPlus90", Both},
        {"steering", "ButtonMinus90", Both},
        {"steering", "ButtonSquare", Both},
        {"steering", "CheckHold", Both},
        {"steering", "ButtonStop", Both},
        {"calibration", "ButtonClose", Both},
        {"calibration", "ButtonLoad", LinkOnly},
        {"log", "ConsoleLogClear", Both},
        {"another window", "OtherButton", Both},
        {"another window", "OtherCheck", Both},
    };
    for (const auto &row : controls) {
        for (bool linkOpen : {true, false}) {
            if ((linkOpen && row.when == NoLinkOnly) || (!linkOpen && row.when == LinkOnly))
                continue;
            QTest::addRow("%s %s%s", row.window, row.control, linkOpen ? "" : ", no link")
                << QString::fromLatin1(row.window) << QString::fromLatin1(row.control) << linkOpen;
        }
    }
}

void TestDriveKeys::spaceOnFocusedControl() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(bool, linkOpen);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear(); // no scans
    form.TextCmdDebug->setText(QStringLiteral("t"));
    // A window of the program made without the keys being told of it.
    QWidget other;
    auto *otherButton = new QPushButton(QStringLiteral("Other"), &other);
    otherButton->setObjectName(QStringLiteral("OtherButton"));
    auto *otherCheck = new QCheckBox(QStringLiteral("Other"), &other);
    otherCheck->setObjectName(QStringLiteral("OtherCheck"));
    otherCheck->move(0, 40);
    if (linkOpen)
        rig.start();
    else
        form.compass()->show(); // its controls are the same without a run
    QWidget *in = &form;
    if (window == QLatin1String("compass")) {
        in = form.compass();
    } else if (window == QLatin1String("steering")) {
        form.steering().showWindow();
        in = form.steering().window();
    } else if (window == QLatin1String("calibration")) {
        form.calibrationWindow().showWindow();
        in = form.calibrationWindow().window();
    } else if (window == QLatin1String("log")) {
        form.showConsoleLog();
        in = form.consoleLogWindow();
    } else if (window == QLatin1String("another window")) {
        other.show();
        in = &other;
    }
    auto *target = in->findChild<QAbstractButton *>(control);
    QVERIFY(target);
    QVERIFY(activate(in));
    // Questions that the record switch and the file buttons would ask are answered "no".
    if (auto *record = qobject_cast<RecordSwitch *>(target))
        record->setQuestions([] { return QString(); },
                             [](const QString &) { return std::nullopt; });
    QVERIFY(target->isEnabled());
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    const bool checkedBefore = target->isChecked();
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    const int before = rig.peer.commands().size();

    QTest::keyClick(target, Qt::Key_Space);
    if (linkOpen)
        QVERIFY(rig.peer.waitForCommands(before + 1));
    runEvents(100);
    QCOMPARE(rig.commandsSince(before), linkOpen ? QList<QByteArray>({"s"}) : QList<QByteArray>());
    // With the link open only the drive pad's own "Stop" is clicked (by the key, as Space).
    const int clicks = !linkOpen || target == form.ButtonStop ? 1 : 0;
    QCOMPARE(int(clicked.size()), clicks);
    if (qobject_cast<QCheckBox *>(target))
        QCOMPARE(target->isChecked(), checkedBefore != (clicks == 1));
    if (linkOpen) {
        QCOMPARE(form.runState(), RunControl::State::Running); // the run's "Stop" not pressed
        QVERIFY(in->isVisible());                              // "Close" not pressed
    }
    if (auto *gamepad = form.gamepad())
        gamepad->setOn(false);
}

void TestDriveKeys::spaceKeepsTheCompassHistory() {
    // After a click on the compass window's "Reset" it keeps the focus; Space then stops the
    // robot, and the history being built for a calibration stays.
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    QVERIFY(activate(form.compass()));
    QTest::mouseClick(form.compass()->CommandRescale, Qt::LeftButton);
    form.compass()->CommandRescale->setFocus();
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));
    form.TextRate->clear();
    runEvents(100);
    const int history = readingsRecorded(rig.store());
    const int before = rig.peer.commands().size();
    QTest::keyClick(form.compass()->CommandRescale, Qt::Key_Space);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    runEvents(100);
    QCOMPARE(drivesSince(rig, before), QList<QByteArray>({"s"}));
    QCOMPARE(readingsRecorded(rig.store()), history);
}

void TestDriveKeys::spaceTypesInAFileName() {
    // A file's name may hold spaces: in a file dialog's name box Space is a space.
    ConsoleRig rig;
    rig.form->TextRate->clear();
    rig.start();
    QFileDialog dialog(rig.form.get());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QVERIFY(activate(&dialog));
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setFocus();
    const int before = rig.peer.commands().size();
    QTest::keyClicks(name, QStringLiteral("a b"));
    runEvents(100);
    QCOMPARE(name->text(), QStringLiteral("a b"));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>());
}

void TestDriveKeys::ctrlArrowsTurnFromTarget_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button");
    QTest::newRow("Target, Ctrl+Left") << "TextTarget" << int(Qt::Key_Left) << "ButtonMinus90";
    QTest::newRow("Target, Ctrl+Right") << "TextTarget" << int(Qt::Key_Right) << "ButtonPlus90";
    QTest::newRow("Side, Ctrl+Right") << "TextSide" << int(Qt::Key_Right) << "ButtonPlus90";
    QTest::newRow("Declination, Ctrl+Left")
        << "TextDeclination" << int(Qt::Key_Left) << "ButtonMinus90";
}

void TestDriveKeys::ctrlArrowsTurnFromTarget() {
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(QString, button);
    PortMap ports;
    Form1 form(ports);
    form.show();
    form.steering().showWindow();
    SteeringWindow *window = form.steering().window();
    auto *edit = window->findChild<QLineEdit *>(box);
    auto *turn = window->findChild<QPushButton *>(button);
    QVERIFY(edit && turn);
    QVERIFY(activate(window));
    edit->setFocus();
    edit->setText(QStringLiteral("12 34"));
    edit->setCursorPosition(5);
    QSignalSpy clicked(turn, &QAbstractButton::clicked);
    QTest::keyClick(edit, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(int(clicked.size()), 1);
    QCOMPARE(edit->cursorPosition(), 5); // not taken as a move by a word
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

    QVERIFY(rig.peer.waitForCommands(before + 2));
    tapKey(Qt::Key_Right);
    QVERIFY(rig.peer.waitForCommands(before + 4));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=25,25", "s", "=1,-1", "s"}));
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
    QVERIFY(rig.peer.waitForCommands(before + 2));
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=10,10", "s"}));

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
    runEvents(50); // the compass window shown at "Start" becomes active first
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY2(!qobject_cast<QLineEdit *>(QApplication::focusWidget()),
             qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                    : QStringLiteral("none")));
    const int before = rig.peer.commands().size();
    QTest::keyPress(focused(), Qt::Key_D);
    QVERIFY(rig.peer.waitForCommands(before + 1));
    QTest::keyClick(focused(), Qt::Key_Space);
    QVERIFY(rig.peer.waitForCommands(before + 2));
    // Space has stopped it: the release sends nothing more.
    QTest::keyRelease(focused(), Qt::Key_D);
    runEvents(100);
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
