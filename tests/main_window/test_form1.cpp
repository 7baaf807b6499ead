/*
 * Drives the main window through mouse clicks, key presses and text changes while a peer on the
 * far end of the line plays the robot and records the commands it gets. Tests needing a robot go
 * through ConsoleRig, which holds the peer and the form; the others build a form over an empty or
 * hand-filled port map. Commands wait for their replies in nested event loops, so many tests plant
 * a timer or signal handler that acts in the middle of a wait. Timing therefore matters: reply
 * delays are chosen longer than the planted timers, and expected traffic is counted from an index
 * taken beforehand.
 */
#include "compass_surface.h"
#include "console_rig.h"
#include "form_compass.h"
#include "paint_counter.h"
#include "status_line.h"
#include "ui_units.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

namespace {

// The casts run in turn and the first match wins. QAbstractButton covers push buttons and check
// boxes alike. A widget of another kind, such as a scroll bar, gives a null string, which compares
// equal to the empty text in its layout row.
QString controlText(const QWidget *widget) {
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *frame = qobject_cast<const QGroupBox *>(widget))
        return frame->title();
    return QString();
}

// A twip is 1/1440 inch, so at 96 dots per inch one pixel is 15 twips. Each of the four values is
// rounded on its own: a width of 492 gives 32.8 and so 33 pixels, a height of 288 gives 19.2 and
// so 19.
QRect twipsAt96(int left, int top, int width, int height) {
    return QRect(qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0),
                 qRound(height / 15.0));
}

// Turns setting bodies into the byte form in which the peer records commands, one Latin-1 byte per
// character and in the same order, so the two lists can be compared directly.
QList<QByteArray> bytesList(const QStringList &bodies) {
    QList<QByteArray> out;
    for (const QString &body : bodies)
        out.append(body.toLatin1());
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared here, with initTestCase before the rest. A
// slot ending in _data is no test itself: it fills the rows for the slot of the same name, which
// then runs once per row. Each test builds its own form or rig, so one failing test leaves no run
// or open link behind for the next.
class TestForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void layout_data();
    void layout();
    void windowAndStartValues();
    void enlargingShowsRateAndConsole();

    void rateText_data();
    void rateText();
    void portTooltip_data();
    void portTooltip();
    void fractionalPortNumberOpensThatPort();

    void runFlow_data();
    void runFlow();
    void startWithEmptyPortRunsWithoutTraffic();
    void silentRobotLeavesLinkOpen();
    void clearedRateStopClosesLinkAtOnce_data();
    void clearedRateStopClosesLinkAtOnce();
    void newRunShowsNoReadingOfTheLast();
    void compassWindowStaysOnScreen_data();
    void compassWindowStaysOnScreen();
    void secondStartDuringGreetingIsIgnored();
    void ticksDuringOperatorCommandAreSkipped();
    void operatorCommandsRefusedWhileClosing();

    void closeDuringRunIsRefusedAndStopsIt();
    void closeWhenIdleClosesBothWindows();
    void closeWhileStoppingSendsClosingSequenceFirst();
    void closeDuringWaitingExchangeIsDeferred();
    void closeDuringGreetingClosesOnceItReturned_data();
    void closeDuringGreetingClosesOnceItReturned();
    void shutdownDuringRunClosesLinkAndWindows();

    void drivePadBodies_data();
    void drivePadBodies();
    void speedPanelSetsSpeeds();
    void speedPanelCancelKeepsSpeeds();
    void speedPanelHidesWhatItCovers();
    void escapeCancelsSpeedPanel();
    void speedBarTrackClickStepsByOne_data();
    void speedBarTrackClickStepsByOne();
    void driveClicksDuringSlowScanKeepOnlyTheLast_data();
    void driveClicksDuringSlowScanKeepOnlyTheLast();
    void compassRepaintsWaitForFramesAndCommands();

    void consoleSendsAndShowsReply();
    void consoleWhileStoppingIsNotOk();
    void longConsoleCommand_data();
    void longConsoleCommand();
};

// Settings made here hold for the whole process. The C locale keeps a point as the decimal sign on
// any machine, which texts such as "99.5" and "3.7" rely on.
void TestForm1::initTestCase() {
    QLocale::setDefault(QLocale::c());
    // Windows closing must not end the test program.
    QApplication::setQuitOnLastWindowClosed(false);
    // A throwaway peer shows whether this machine can provide one at all. A failure in
    // initTestCase makes Qt Test skip the test functions, so the cause appears once instead of in
    // dozens of timeouts.
    QVERIFY(PtyPeer().isValid());
}

// One row per control, giving its state in a form that has just been built and never shown.
// Geometry is relative to the parent named in the row, not to the window.
void TestForm1::layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<qreal>("boldSize"); // 0: regular weight at the default size

    const QString w = QStringLiteral("Form1");
    const QString f2 = QStringLiteral("Frame2");
    const QString fs = QStringLiteral("FrameSpeedSettings");
    // The name serves both as the row's label and as the object name that layout() looks up, so a
    // renamed control fails under its own row. The defaults describe the common case: enabled, not
    // hidden, regular weight.
    const auto row = [](const char *name, const QString &parent, const char *text, QRect rect,
                        bool enabled = true, bool hidden = false, qreal boldSize = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << parent << QString::fromLatin1(text)
                            << rect << enabled << hidden << boldSize;
    };
    row("Frame2", w, "Communications", twipsAt96(120, 120, 4875, 1695));
    row("Label5", f2, "Port", twipsAt96(240, 480, 375, 255));
    row("Module1Port", f2, "", twipsAt96(600, 480, 492, 288));
    row("com1status", f2, "connected", twipsAt96(1320, 480, 1095, 255), false);
    row("CommandSettings", f2, "Speed Settings...", twipsAt96(3120, 1080, 1575, 375));
    // The run buttons belong to the window although they lie inside Frame2's area: Start sits at
    // 24,64 and the frame covers 8,8 with a size of 325 by 113. They are siblings, so stacking
    // order decides which is drawn on top; windowAndStartValues checks that.
    row("StartButton", w, "Start", twipsAt96(360, 960, 975, 615), true, false, 12);
    row("QuitButton", w, "Stop", twipsAt96(1560, 960, 975, 615), false, false, 12);
    row("ButtonGo", w, "Go", twipsAt96(7200, 0, 1455, 495), false, false, 12);
    row("ButtonLeft", w, "Left", twipsAt96(5400, 720, 1455, 495), false, false, 12);
    row("ButtonStop", w, "Stop", twipsAt96(7080, 600, 1695, 735), false, false, 12);
    row("ButtonRight", w, "Right", twipsAt96(9000, 720, 1455, 495), false, false, 12);
    row("ButtonBack", w, "Back", twipsAt96(7200, 1440, 1455, 495), false, false, 12);
    row("FrameSpeedSettings", w, "Speed Control Settings", twipsAt96(2640, 1560, 10515, 1995), true,
        true);
    // The panel's children have "hidden" false although the panel itself is hidden, because
    // isHidden() tells a widget's own state and not that of its parent.
    row("Label19", fs, "Move Speed", twipsAt96(2280, 240, 1815, 495), true, false, 12);
    row("HScrollVmaxEnter", fs, "", twipsAt96(4080, 240, 2655, 375));
    // In a new form the two speed boxes hold these fixed texts; the speeds appear in them once the
    // panel is opened.
    row("TextVmaxEnter", fs, "Text1", twipsAt96(7080, 240, 735, 375), false);
    row("Label20", fs, "Turn Speed", twipsAt96(2280, 720, 1815, 495), true, false, 12);
    row("HScrollTmaxEnter", fs, "", twipsAt96(4080, 720, 2655, 375));
    row("TextTmaxEnter", fs, "Text2", twipsAt96(7080, 720, 735, 375), false);
    row("CommandSpeedOk", fs, "OK", twipsAt96(1080, 1440, 1335, 375));
    row("CommandSpeedCancel", fs, "Cancel", twipsAt96(8160, 1440, 1335, 375));
    // From here on the rows lie below the window's starting control area, which is 131 pixels
    // high: 4320 twips is pixel 288. These controls show only after the window is enlarged.
    row("Label1", w, "Rate", twipsAt96(240, 4320, 855, 495), true, false, 13.5);
    row("TextRate", w, "100", twipsAt96(1200, 4320, 1335, 495));
    row("Label8", w, "cmd", twipsAt96(6720, 7200, 495, 255));
    row("TextCmdDebug", w, "", twipsAt96(7320, 7080, 2175, 375));
    row("CommandCmdGo", w, "go", twipsAt96(9600, 7080, 495, 375));
    row("Label9", w, "resp", twipsAt96(6720, 7680, 495, 255));
    row("TextRespDebug", w, "", twipsAt96(7320, 7560, 2175, 375));
    row("CheckCmdOk", w, "ok", twipsAt96(9600, 7560, 495, 495));
}

// Looks the control up by object name among all descendants of the form, then compares it with its
// row. The parent is checked separately because findChild would also find a control placed in the
// wrong frame.
void TestForm1::layout() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, text);
    QFETCH(QRect, geometry);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);
    QFETCH(qreal, boldSize);

    PortMap ports;
    Form1 form(ports);
    // The expected geometry and point sizes hold only at this resolution. Checking it first makes
    // a wrong screen setup fail here rather than as a puzzling pixel difference.
    QCOMPARE(form.screen()->logicalDotsPerInch(), 96.0);
    auto *widget = form.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(controlText(widget), text);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->isEnabled(), enabled);
    QCOMPARE(widget->isHidden(), hidden);
    // family() returns the name that was asked for, not the font found for it, so this passes on a
    // machine without that font.
    QCOMPARE(widget->font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(widget->font().bold(), boldSize > 0);
    // A boldSize of 0 stands for two things at once: regular weight, and the default point size.
    QCOMPARE(widget->font().pointSizeF(), boldSize > 0 ? boldSize : ui::kDefaultPointSize);
}

// Pins what a new form holds before anything is shown or clicked: window size, stacking, ranges,
// timers, speeds and run flags.
void TestForm1::windowAndStartValues() {
    PortMap ports;
    Form1 form(ports);
    QCOMPARE(form.windowTitle(), QStringLiteral("Kestro Compass Demo V1.2"));
    // The client area the controls are laid out in; the status line adds its height below.
    QCOMPARE(form.controlArea(), QRect(0, 0, 704, 131));
    // The status line is added under the control area, so its height, which depends on the font,
    // is read from the form instead of being written as a number.
    QCOMPARE(form.size(), QSize(704, 131 + form.statusLine()->height()));
    QVERIFY(form.maximumWidth() > form.width() && form.maximumHeight() > form.height());

    // The run buttons are drawn over the frame.
    const QObjectList &children = form.children();
    // Among siblings, a later place in the children list means drawn above. Building the frame
    // after the buttons would cover them and take their clicks.
    QVERIFY(children.indexOf(form.StartButton) > children.indexOf(form.Frame2));
    QVERIFY(children.indexOf(form.QuitButton) > children.indexOf(form.Frame2));

    // The bars start at their minimum of 1 while the speeds in force are 10 and 4. The two are
    // brought together only when the panel is opened, so a bar's value says nothing about the
    // speed before that.
    QCOMPARE(form.HScrollVmaxEnter->minimum(), 1);
    QCOMPARE(form.HScrollVmaxEnter->maximum(), 25);
    QCOMPARE(form.HScrollVmaxEnter->value(), 1);
    QCOMPARE(form.HScrollTmaxEnter->minimum(), 1);
    QCOMPARE(form.HScrollTmaxEnter->maximum(), 10);
    QCOMPARE(form.HScrollTmaxEnter->value(), 1);
    QVERIFY(!form.com1status->isChecked());

    // The interval matches the "100" that TextRate starts with. The scan timer already runs while
    // idle, as it is the tick that later closes a link after "Stop".
    QCOMPARE(form.TimerScan.interval(), 100);
    QVERIFY(form.TimerScan.isActive());
    QCOMPARE(form.TimerScan.timerType(), Qt::PreciseTimer);
    // The exchange's timeout timer also runs from the start, with no link open.
    QCOMPARE(form.exchange().TimerCmdTimeout().interval(), 50);
    QVERIFY(form.exchange().TimerCmdTimeout().isActive());

    // QCOMPARE wants the same type on both sides: the move speed is a double and the turn speed a
    // float, hence 10.0 beside 4.0f.
    QCOMPARE(form.session().speeds().move, 10.0);
    QCOMPARE(form.session().speeds().turn, 4.0f);
    QVERIFY(form.stopped());
    QVERIFY(!form.running());
    QVERIFY(!form.killreqd());
    QVERIFY(!form.exchange().connected());
    QVERIFY(form.compass());
    QVERIFY(form.compass()->isHidden());
    QCOMPARE(form.compass()->LabelAng->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(form.compass()->LabelRawang->palette().color(QPalette::WindowText),
             QColor(255, 255, 0));
}

// Uses visibleRegion(), which is clipped to the window, since isVisible() would be true even for a
// control lying outside the window's edge.
void TestForm1::enlargingShowsRateAndConsole() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QList<QWidget *> below = {form.TextRate, form.TextCmdDebug, form.CommandCmdGo,
                                    form.TextRespDebug, form.CheckCmdOk};
    for (QWidget *widget : below)
        QVERIFY2(widget->visibleRegion().isEmpty(), qPrintable(widget->objectName()));
    QVERIFY(!form.ButtonBack->visibleRegion().isEmpty());

    // Large enough for the lowest and rightmost of them: CheckCmdOk starts at 640,504 and is 33
    // pixels each way, so it ends at 673 across and 537 down.
    form.resize(720, 560);
    for (QWidget *widget : below)
        QVERIFY2(!widget->visibleRegion().isEmpty(), qPrintable(widget->objectName()));
}

// The accepted range is 1 to 10000 milliseconds; a text outside it, an empty one or one that is no
// number stops the scan timer.
void TestForm1::rateText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval"); // 0: the scan timer stops

    QTest::newRow("0") << "0" << 0;
    QTest::newRow("10001") << "10001" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "fast" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("10000") << "10000" << 10000;
    // Halves go to the even neighbour: 99.5 and 100.5 both become 100. Rounding halves up would
    // give 101 for the second row.
    QTest::newRow("99.5") << "99.5" << 100;
    QTest::newRow("100.5") << "100.5" << 100;
    QTest::newRow("250") << "250" << 250;
}

void TestForm1::rateText() {
    QFETCH(QString, text);
    QFETCH(int, interval);

    PortMap ports;
    Form1 form(ports);
    // Goes from a running timer to a stopped one and back before the row's own text is set, so
    // each row begins with the timer running at 42. It also makes sure the text really changes,
    // because setting the text a line edit already holds signals nothing.
    form.TextRate->setText(QStringLiteral("250"));
    form.TextRate->clear();
    QVERIFY(!form.TimerScan.isActive());
    form.TextRate->setText(QStringLiteral("42"));
    QCOMPARE(form.TimerScan.interval(), 42);

    form.TextRate->setText(text);
    QCOMPARE(form.TimerScan.isActive(), interval > 0);
    if (interval > 0)
        QCOMPARE(form.TimerScan.interval(), interval);
}

// Port n opens the serial device numbered n - 1, so 40 gives ttyS39, unless the port map names
// another device, as for 7. A fraction is cut off, not rounded: 3.7 is port 3. Outside 1 to 40 no
// device is named.
void TestForm1::portTooltip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip"); // empty: names no device

    QTest::newRow("3.7") << "3.7"
                         << "Port 3 opens /dev/ttyS2";
    QTest::newRow("40") << "40"
                        << "Port 40 opens /dev/ttyS39";
    QTest::newRow("mapped") << "7"
                            << "Port 7 opens /dev/ttyUSB0";
    QTest::newRow("0") << "0"
                       << "";
    QTest::newRow("41") << "41"
                        << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letters") << "COM1"
                             << "";
}

void TestForm1::portTooltip() {
    QFETCH(QString, text);
    QFETCH(QString, toolTip);

    PortMap ports;
    ports.map(7, QStringLiteral("/dev/ttyUSB0"));
    Form1 form(ports);
    // A valid port goes in first, so the tip names a device before the row's text arrives. A tip
    // left over from 12 would then show up in the rows that expect none, and the empty row really
    // changes the text.
    form.Module1Port->setText(QStringLiteral("12"));
    form.Module1Port->setText(text);
    // A text that names no port still has a tip, but one without the word "opens".
    if (toolTip.isEmpty()) {
        QVERIFY(!form.Module1Port->toolTip().isEmpty());
        QVERIFY(!form.Module1Port->toolTip().contains(QLatin1String("opens")));
    } else {
        // Only the first line names the device, so what follows a line break is left out of the
        // comparison.
        QCOMPARE(form.Module1Port->toolTip().section(QLatin1Char('\n'), 0, 0), toolTip);
    }
}

// Covers the opening itself, where portTooltip covers only the words: typing 3.7 has to reach the
// peer set up for port 3.
void TestForm1::fractionalPortNumberOpensThatPort() {
    ConsoleRig rig("ok", 3);
    rig.form->TextRate->clear(); // no scans
    rig.start(QStringLiteral("3.7"));
    QVERIFY(rig.form->exchange().connected());
    // value(0) gives an empty array when nothing was received, so a missing greeting fails the
    // comparison instead of reading past the end of the list.
    QCOMPARE(rig.peer.commands().value(0), QByteArray("t"));
}

// The greeting's reply decides the mode. "testing" selects test mode, while "Test" with a capital
// does not, so case counts.
void TestForm1::runFlow_data() {
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<bool>("testMode");

    QTest::newRow("robot") << QByteArray("ok") << false;
    QTest::newRow("test robot") << QByteArray("testing") << true;
    QTest::newRow("not quite test") << QByteArray("Test") << false;
}

// Follows one whole run in order: greeting and opening settings, scans, "Stop", closing sequence,
// idle. Later steps count from the number of commands seen at an earlier one, so the order of the
// checks matters.
void TestForm1::runFlow() {
    QFETCH(QByteArray, greeting);
    QFETCH(bool, testMode);

    ConsoleRig rig(greeting);
    Form1 &form = *rig.form;
    // The compass is placed from the frame geometry, which is settled only once the window is on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();

    // The click returns after the greeting and the opening settings.
    QList<QByteArray> opening = {"t"};
    // The expected settings come from LinkSession itself, so this checks that they are sent whole,
    // in order and for the right mode. The bodies for a normal robot are written out in other
    // tests, such as ".rT=3" and ".r+=2".
    opening += bytesList(LinkSession::openingSettings(testMode));
    QCOMPARE(rig.peer.commands(), opening);
    QCOMPARE(form.linkSession().testMode(), testMode);
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.com1status->isChecked());
    for (QPushButton *button :
         {form.ButtonGo, form.ButtonBack, form.ButtonLeft, form.ButtonRight, form.ButtonStop})
        QVERIFY(button->isEnabled());
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isVisible());
    const QRect frame = form.frameGeometry();
    // The first row under the window is top + height. QRect::bottom() is one less than that and
    // would overlap the frame by a pixel.
    QCOMPARE(form.compass()->pos(), QPoint(frame.left(), frame.top() + frame.height()));

    // Scans: two sensor commands each, and a reading in the store.
    QVERIFY(rig.peer.waitForCommands(opening.size() + 4));
    // The first two scans: more may have followed by now at this rate.
    QCOMPARE(rig.commandsSince(opening.size()).mid(0, 4),
             QList<QByteArray>({"[iC0=2]", "[iC0?6]", "[iC0=2]", "[iC0?6]"}));
    // The link puts brackets around each body, and this body has brackets of its own, so the raw
    // bytes show them doubled. commands() lists the bodies without the link's pair.
    QVERIFY(rig.peer.received().contains("[[iC0?6]]"));
    // The peer has seen the command before the form has its answer, so the reading has to be
    // waited for.
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));
    QCOMPARE(form.store().devHeading, 30.0f);

    // "Stop" only clears the flags; the next tick closes the link.
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();
    QCOMPARE(form.runState(), RunControl::State::Stopping);
    // While stopping, "Start" stays disabled, since the old link is still open, and "Stop" stays
    // enabled.
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));

    // The robot's stop comes before the closing settings, so it stands still even if a later
    // command gets no answer.
    QList<QByteArray> closing = {"s"};
    closing += bytesList(LinkSession::closingSettings(testMode));
    QCOMPARE(rig.commandsSince(atStop), closing);
    QVERIFY(rig.peer.waitForHangUps(1));
    QVERIFY(!form.exchange().connected());
    QVERIFY(!form.com1status->isChecked());
    for (QPushButton *button :
         {form.ButtonGo, form.ButtonBack, form.ButtonLeft, form.ButtonRight, form.ButtonStop})
        QVERIFY(!button->isEnabled());
    QVERIFY(form.StartButton->isEnabled());
    QVERIFY(!form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isHidden());

    // Idle ticks send nothing more.
    runEvents(100);
    // At a rate of 20 about five ticks fall into the 100 ms, and none of them may send.
    QCOMPARE(rig.peer.commands().size(), atStop + closing.size());
}

// An empty port still gives a run, with the same buttons and compass as a real one but no link.
// The ticks must then neither send nor invent a reading.
void TestForm1::startWithEmptyPortRunsWithoutTraffic() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("10"));
    rig.start(QString());
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isVisible());
    QVERIFY(!form.store().haveReading);
    QCOMPARE(form.compass()->TextAngle->text(), QString());

    runEvents(60); // a few scan ticks
    QVERIFY(rig.stopAndWaitIdle());
    // Checks the raw bytes of the whole test, so even an incomplete command would be noticed.
    QVERIFY(rig.peer.received().isEmpty());
    QVERIFY(form.StartButton->isEnabled());
    QVERIFY(!form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isHidden());
}

// Without a reply to the greeting the opening settings are not sent, yet the link stays open and
// the run goes on, so the operator can still drive and stop.
void TestForm1::silentRobotLeavesLinkOpen() {
    ConsoleRig rig(QByteArray{}); // never answers the greeting
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QCOMPARE(rig.peer.commands(), QList<QByteArray>({"t"}));
    QVERIFY(!form.exchange().cmdOk());
    QVERIFY(form.exchange().connected());
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonGo->isEnabled());
    QCOMPARE(form.runState(), RunControl::State::Running);

    // Silent to the stop as well: the status line says so in red, not "Idle".
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    // Starts the scan timer again, so the link is closed by a tick as in an ordinary run.
    form.TextRate->setText(QStringLiteral("20"));
    QVERIFY(rig.stopAndWaitIdle());
    // The run state does reach Idle here; only the status line holds on to the failure, because
    // the robot never confirmed its stop.
    QVERIFY(form.statusLine()->linkText() != QLatin1String("Idle"));
    QVERIFY2(form.statusLine()->failureText().contains(QLatin1String("may still be driving")),
             qPrintable(form.statusLine()->failureText()));
    const auto *failure = form.statusLine()->findChild<QWidget *>(QStringLiteral("StatusFailure"));
    QVERIFY(failure && failure->isVisible());
    QCOMPARE(failure->palette().color(QPalette::WindowText), QColor(160, 0, 0));
}

// With the scan timer stopped by a cleared "Rate" no tick comes to close the link: "Stop"
// closes it at once, or once the exchange waiting on the stack has returned.
void TestForm1::clearedRateStopClosesLinkAtOnce_data() {
    QTest::addColumn<bool>("duringScan");
    // The first row stops with the stack free, so the click itself can close the link. In the
    // second a scan is waiting for its reply further down the stack, so the close has to wait
    // until that has returned.
    QTest::newRow("between scans") << false;
    QTest::newRow("while a scan waits") << true;
}

void TestForm1::clearedRateStopClosesLinkAtOnce() {
    QFETCH(bool, duringScan);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());

    // A negative value also means that the stop has not been pressed yet, which keeps the handler
    // below from planting it again.
    int atStop = -1;
    // The rate is cleared before the click, so "Stop" meets a scan timer that is already off. The
    // count is taken in between, leaving only the closing sequence after it.
    const auto clearAndStop = [&] {
        form.TextRate->clear();
        atStop = rig.peer.commands().size();
        QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    };
    if (duringScan) {
        // With 80 ms per reply, the click planted 10 ms after the scan's first command lands well
        // inside its wait.
        rig.peer.setReplyDelay(80);
        connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
            if (body == "[iC0=2]" && atStop < 0)
                QTimer::singleShot(10, &form, clearAndStop);
        });
        QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
        // The closing sequence went as soon as the scan's first command had ended; the scan
        // asked nothing more of a closed link.
        QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    } else {
        clearAndStop();
        // No waiting here: the closing sequence has run to its end inside the click.
        QCOMPARE(form.runState(), RunControl::State::Idle);
        QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    }
    QVERIFY(!form.exchange().connected());
    QVERIFY(form.StartButton->isEnabled());
    QVERIFY(!form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isHidden());
    QVERIFY(!form.TimerScan.isActive());
}

// The first run leaves a reading in the store, and the second must drop it on starting, not when a
// new one arrives, since on a port that does not open none ever will.
void TestForm1::newRunShowsNoReadingOfTheLast() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));
    QVERIFY(rig.stopAndWaitIdle());

    // A port that does not open: the run has no reading and shows the empty disc.
    rig.start(QStringLiteral("2"));
    QVERIFY(!form.exchange().connected());
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.store().haveReading);
    for (QLineEdit *box : {form.compass()->TextAngle, form.compass()->TextXval,
                           form.compass()->TextYval, form.compass()->TextDevAngle})
        QVERIFY2(box->text().isEmpty(), qPrintable(box->objectName()));
    const QImage picture = form.compass()->picture();
    // The centre still has the plain fill colour, so no needle is drawn through it from the old
    // reading.
    QCOMPARE(picture.pixel(picture.rect().center()), form.store().colFill);
    QVERIFY(rig.stopAndWaitIdle());
}

// Below the main window where that fits; otherwise where it covers nothing of it, always on
// the screen (800 x 800 here; the placement's own cases are in test_window_placement).
void TestForm1::compassWindowStaysOnScreen_data() {
    QTest::addColumn<QPoint>("mainAt");
    QTest::addColumn<QString>("where");

    // The compass is 400 by 400. With the window at x = 500 it would reach 900 on a screen 800
    // wide, so it is moved left; at y = 600 there is no room for 400 more rows below, so another
    // side is taken.
    QTest::newRow("fits below") << QPoint(20, 30) << "below";
    QTest::newRow("near the right: below, moved left") << QPoint(500, 30) << "below";
    // The main window is 708 wide here: no room beside it at the left edge.
    QTest::newRow("near the bottom: above it") << QPoint(20, 600) << "above";
    QTest::newRow("bottom right: left of it") << QPoint(500, 600) << "left";
}

void TestForm1::compassWindowStaysOnScreen() {
    QFETCH(QPoint, mainAt);
    QFETCH(QString, where);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    // Without scans nothing interferes with the placement, and the stop at the end completes
    // without a tick.
    form.TextRate->clear();
    form.move(mainAt);
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect main = form.frameGeometry();
    // An empty port is enough to bring up the compass and needs no exchange with the robot.
    rig.start(QString());

    const QRect available = form.screen()->availableGeometry();
    const QRect compass = form.compass()->frameGeometry();
    // Both rectangles in words, so a failed placement check shows the numbers behind it.
    const QString at = QStringLiteral("%1,%2 %3x%4 beside %5,%6 %7x%8")
                           .arg(compass.x())
                           .arg(compass.y())
                           .arg(compass.width())
                           .arg(compass.height())
                           .arg(main.x())
                           .arg(main.y())
                           .arg(main.width())
                           .arg(main.height());
    QVERIFY2(available.contains(compass), qPrintable(at));
    QCOMPARE(compass.size(), QSize(400, 400));
    QVERIFY2(!compass.intersects(main), qPrintable(at));
    // QRect::bottom() and right() name the last pixel inside, so windows that touch without
    // overlapping differ by exactly one.
    if (where == QLatin1String("below"))
        QVERIFY2(compass.top() == main.bottom() + 1, qPrintable(at));
    else if (where == QLatin1String("above"))
        QVERIFY2(compass.bottom() == main.top() - 1, qPrintable(at));
    else
        QVERIFY2(compass.right() == main.left() - 1, qPrintable(at));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestForm1::secondStartDuringGreetingIsIgnored() {
    ConsoleRig rig(QByteArray{}); // the greeting waits its full time
    Form1 &form = *rig.form;
    form.TextRate->clear();
    // "Start" is disabled as soon as it is taken; a second click meets a disabled button.
    bool enabledThen = true;
    // Runs inside the greeting's wait, while the first click is still on the stack. The flag
    // starts as true, so the test also fails if this never runs.
    QTimer::singleShot(50, &form, [&] {
        enabledThen = form.StartButton->isEnabled();
        QTest::mouseClick(form.StartButton, Qt::LeftButton);
    });
    rig.start();
    QVERIFY(!enabledThen);
    QCOMPARE(rig.peer.commands(), QList<QByteArray>({"t"}));
    // No hang-up shows that the second click neither closed nor reopened the link.
    QCOMPARE(rig.peer.hangUpsSeen(), 0);
    QVERIFY(form.exchange().connected());
    QCOMPARE(form.runState(), RunControl::State::Running);
}

// At a rate of 10 and a reply delay of 100 ms, about ten ticks fall due during one command.
void TestForm1::ticksDuringOperatorCommandAreSkipped() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning(QStringLiteral("10")));
    rig.peer.setReplyDelay(100);

    // Several scan ticks fall due while "Go" waits; none may scan inside or behind it.
    const int before = rig.peer.commands().size();
    // What the robot has got by the time "Go" has its reply.
    QList<QByteArray> sentDuringGo;
    // The log changes its row when the command gets its result. Taking the list at that moment
    // matters: once the wait is over scans start again, and a later look would mix them in.
    connect(&form.consoleLog(), &QAbstractItemModel::dataChanged, &form,
            [&] { sentDuringGo = rig.commandsSince(before); });
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(sentDuringGo, QList<QByteArray>({"=10,10"}));
    QCOMPARE(form.consoleLog().entry(0).result, ConsoleLog::Result::InTime);

    // Scanning resumes afterwards.
    QVERIFY(rig.peer.waitForCommands(before + 2));
    // Index "before" is the "Go" command itself, so the one after it is the first command of the
    // resumed scan.
    QCOMPARE(rig.peer.commands().at(before + 1), QByteArray("[iC0=2]"));
}

void TestForm1::operatorCommandsRefusedWhileClosing() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());
    rig.peer.setReplyDelay(60);

    // Once the robot has been told to stop, nothing may set it driving again.
    bool padEnabledThen = false;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body != "s")
            return;
        // A zero timer lets the peer finish its handler first; the clicks then come while "s"
        // still waits for its delayed reply.
        QTimer::singleShot(0, &form, [&] {
            padEnabledThen = form.ButtonGo->isEnabled();
            QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
            form.TextCmdDebug->setText(QStringLiteral("=25,25"));
            // Ticked by hand beforehand, so finding it cleared at the end proves that the refused
            // command reported itself.
            form.CheckCmdOk->setChecked(true);
            QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
        });
    });
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    // The pad was still enabled, so the click did get through and it was the command that was
    // refused, not the button.
    QVERIFY(padEnabledThen);
    QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QVERIFY(!form.CheckCmdOk->isChecked());
}

// The first close is turned into a stop and the window stays; only a second one, after the run is
// idle, is accepted.
void TestForm1::closeDuringRunIsRefusedAndStopsIt() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();

    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QVERIFY(form.killreqd());
    QCOMPARE(form.runState(), RunControl::State::Stopping);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QVERIFY(form.isVisible()); // it does not close by itself

    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.compass()->isVisible());
}

void TestForm1::closeWhenIdleClosesBothWindows() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.compass()->show();
    // close() returns false when the window refuses. The compass goes only together with the main
    // window.
    QVERIFY(!form.compass()->close()); // the operator cannot close it alone
    QVERIFY(form.compass()->isVisible());

    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.compass()->isVisible());
    QVERIFY(rig.peer.received().isEmpty());
}

void TestForm1::closeWhileStoppingSendsClosingSequenceFirst() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());
    // The next tick is up to ten seconds away, so a link found closed right after close() was
    // closed by it and not by the timer.
    form.TextRate->setText(QStringLiteral("10000")); // no tick will close the link meanwhile
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();
    QCOMPARE(form.runState(), RunControl::State::Stopping);

    QVERIFY(form.close());
    // Checked without waiting: close() returns only after the closing sequence has been sent.
    QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QVERIFY(!form.exchange().connected());
    QVERIFY(rig.peer.waitForHangUps(1));
    QVERIFY(!form.isVisible());
    QVERIFY(!form.compass()->isVisible());
}

void TestForm1::closeDuringWaitingExchangeIsDeferred() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());
    rig.peer.setReplyDelay(100);

    // Close while the closing sequence waits for the robot.
    bool closedThen = true;
    // Both flags start as the opposite of what is expected, so a handler that never ran cannot
    // pass for a deferred close.
    bool visibleThen = false;
    bool stopSent = false;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body != "s" || stopSent)
            return;
        stopSent = true;
        // At 20 ms the "s" is still waiting for its 100 ms reply. Closing at that point would tear
        // down the form under the waiting call, so close() has to answer false and take effect
        // later.
        QTimer::singleShot(20, &form, [&] {
            closedThen = form.close();
            visibleThen = form.isVisible();
        });
    });
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();

    // The test asks only once; the window goes by itself when the exchange under way has ended.
    QVERIFY(waitUntil([&] { return !form.isVisible(); }));
    QVERIFY(stopSent);
    QVERIFY(!closedThen);
    QVERIFY(visibleThen);
    QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QCOMPARE(form.runState(), RunControl::State::Idle);
    QVERIFY(!form.compass()->isVisible());
    QVERIFY(rig.peer.waitForHangUps(1));
}

// A close asked before the run has begun is not held over to refuse and stop the run that
// follows: once the exchange under way has returned, the robot is stopped, the link closed
// and the program closes.
void TestForm1::closeDuringGreetingClosesOnceItReturned_data() {
    QTest::addColumn<QByteArray>("closeAt"); // the command waiting when the close comes
    QTest::addColumn<QList<QByteArray>>("sent");

    // Asked during the greeting, the close drops the opening settings altogether: "t" is followed
    // directly by the closing sequence.
    QTest::newRow("greeting") << QByteArray("t") << QList<QByteArray>{"t", "s", ".rT=3", ".r+=2"};
    QTest::newRow("opening settings")
        << QByteArray(".rT=3") << QList<QByteArray>{"t", ".rT=3", "s", ".rT=3", ".r+=2"};
}

void TestForm1::closeDuringGreetingClosesOnceItReturned() {
    QFETCH(QByteArray, closeAt);
    QFETCH(QList<QByteArray>, sent);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.peer.setReplyDelay(100);
    bool closedThen = true;
    bool asked = false;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        // The "asked" flag is needed because ".rT=3" comes twice in the second row, once as an
        // opening and once as a closing setting; only the first may trigger the close.
        if (body != closeAt || asked)
            return;
        asked = true;
        QTimer::singleShot(20, &form, [&] { closedThen = form.close(); });
    });
    rig.start();
    QVERIFY(asked);
    QVERIFY(!closedThen);
    QVERIFY(waitUntil([&] { return !form.isVisible(); }));
    QCOMPARE(rig.peer.commands(), sent);
    // Neither flag is left set: the run never began, so there is no stop request waiting for a
    // second close.
    QVERIFY(!form.running());
    QVERIFY(!form.killreqd());
    QVERIFY(!form.exchange().connected());
    QVERIFY(!form.compass()->isVisible());
    QVERIFY(rig.peer.waitForHangUps(1));
}

// A shutdown request does not cut off the command being waited for; it is carried out after that
// one has its reply, and then with the full closing sequence.
void TestForm1::shutdownDuringRunClosesLinkAndWindows() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    const int atStart = rig.peer.commands().size();
    rig.peer.setReplyDelay(100);

    // Asked to end while the console's command waits: the command completes first.
    form.TextCmdDebug->setText(QStringLiteral("t"));
    // Fires inside the 100 ms wait of the command clicked on the next line, so the timer has to be
    // set up before the click.
    QTimer::singleShot(20, &form, [&] { form.requestShutdown(); });
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("ok"));
    QVERIFY(form.CheckCmdOk->isChecked());

    QVERIFY(waitUntil([&] { return !form.isVisible(); }));
    QCOMPARE(rig.commandsSince(atStart), QList<QByteArray>({"t", "s", ".rT=3", ".r+=2"}));
    QVERIFY(!form.compass()->isVisible());
    QVERIFY(!form.exchange().connected());
    QCOMPARE(form.runState(), RunControl::State::Idle);
}

// The two numbers come from the speeds in force. Go and Back use the move speed 10 with equal
// signs, Left and Right the turn speed 4 with opposite signs: Left is -4,4 and Right is 4,-4.
void TestForm1::drivePadBodies_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("Go") << "ButtonGo" << QByteArray("=10,10");
    QTest::newRow("Back") << "ButtonBack" << QByteArray("=-10,-10");
    QTest::newRow("Left") << "ButtonLeft" << QByteArray("=-4,4");
    QTest::newRow("Right") << "ButtonRight" << QByteArray("=4,-4");
    QTest::newRow("Stop") << "ButtonStop" << QByteArray("s");
}

void TestForm1::drivePadBodies() {
    QFETCH(QString, button);
    QFETCH(QByteArray, body);

    ConsoleRig rig;
    rig.form->TextRate->clear();
    rig.start();
    const int before = rig.peer.commands().size();
    QTest::mouseClick(rig.form->findChild<QPushButton *>(button), Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({body}));
    // The body goes out in one pair of brackets. With scans off, nothing may follow it.
    QVERIFY(rig.peer.received().endsWith("[" + body + "]"));
}

void TestForm1::speedPanelSetsSpeeds() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();

    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    QVERIFY(form.FrameSpeedSettings->isVisible());
    QVERIFY(form.FrameSpeedSettings->isEnabled());
    // The panel moves when it opens: the layout places it at 176,104, but it is shown from the
    // window's corner.
    QCOMPARE(form.FrameSpeedSettings->pos(), QPoint(0, 0));
    QCOMPARE(form.children().last(), form.FrameSpeedSettings); // covers the drive pad
    // Opening the panel loads the bars and boxes from the session's speeds.
    QCOMPARE(form.HScrollVmaxEnter->value(), 10);
    QCOMPARE(form.TextVmaxEnter->text(), QStringLiteral("10"));
    QCOMPARE(form.HScrollTmaxEnter->value(), 4);
    QCOMPARE(form.TextTmaxEnter->text(), QStringLiteral("4"));

    // The boxes follow the bars at once, but the session takes the values only with OK.
    form.HScrollVmaxEnter->setValue(25);
    form.HScrollTmaxEnter->setValue(1);
    QCOMPARE(form.TextVmaxEnter->text(), QStringLiteral("25"));
    QCOMPARE(form.TextTmaxEnter->text(), QStringLiteral("1"));
    QTest::mouseClick(form.CommandSpeedOk, Qt::LeftButton);
    QVERIFY(form.FrameSpeedSettings->isHidden());
    QVERIFY(!form.FrameSpeedSettings->isEnabled());
    QCOMPARE(form.session().speeds().move, 25.0);
    QCOMPARE(form.session().speeds().turn, 1.0f);

    const int before = rig.peer.commands().size();
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QTest::mouseClick(form.ButtonRight, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    // The next clicks already use the new speeds: 25 for both sides of Go, 1 and -1 for Right.
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"=25,25", "=1,-1"}));
}

void TestForm1::speedPanelCancelKeepsSpeeds() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    form.HScrollVmaxEnter->setValue(3);
    form.HScrollTmaxEnter->setValue(7);
    QTest::mouseClick(form.CommandSpeedCancel, Qt::LeftButton);
    QVERIFY(form.FrameSpeedSettings->isHidden());
    QVERIFY(!form.FrameSpeedSettings->isEnabled());
    QCOMPARE(form.session().speeds().move, 10.0);
    QCOMPARE(form.session().speeds().turn, 4.0f);

    // Opening again must show the speeds in force, 10 and 4, and not the 3 and 7 left in the bars
    // by the cancelled change.
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    QCOMPARE(form.HScrollVmaxEnter->value(), 10);
    QCOMPARE(form.HScrollTmaxEnter->value(), 4);
    QCOMPARE(form.TextVmaxEnter->text(), QStringLiteral("10"));
    QCOMPARE(form.TextTmaxEnter->text(), QStringLiteral("4"));
}

// Opened over the drive pad and the run buttons, the panel shows nothing of them: the window
// looks the same whatever lies under it.
void TestForm1::speedPanelHidesWhatItCovers() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    const QRect panel = form.FrameSpeedSettings->geometry();
    // Takes the same area twice, once with the covered controls present and once with them hidden.
    // A single differing pixel means that something shows through the panel.
    const QImage withPad = form.grab(panel).toImage();
    for (QWidget *covered :
         QList<QWidget *>{form.ButtonStop, form.ButtonGo, form.StartButton, form.Frame2})
        covered->hide();
    const QImage withoutPad = form.grab(panel).toImage();
    QCOMPARE(withPad, withoutPad);
}

void TestForm1::escapeCancelsSpeedPanel() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_Escape); // panel hidden: nothing happens
    QVERIFY(form.FrameSpeedSettings->isHidden());

    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    form.HScrollVmaxEnter->setValue(3);
    form.HScrollTmaxEnter->setValue(7);
    // Has to do the same as the Cancel button: hide and disable the panel and leave the speeds
    // alone.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.FrameSpeedSettings->isHidden());
    QVERIFY(!form.FrameSpeedSettings->isEnabled());
    QCOMPARE(form.session().speeds().move, 10.0);
    QCOMPARE(form.session().speeds().turn, 4.0f);
}

// A click in a bar's track moves it one step towards the click, as an arrow does.
void TestForm1::speedBarTrackClickStepsByOne_data() {
    QTest::addColumn<QString>("bar");
    QTest::addColumn<bool>("towardsEnd");
    QTest::addColumn<int>("value"); // after the click, from the start values 10 and 4

    // The steps start from the values loaded when the panel opens: 10 goes to 11 or 9, and 4 to 5
    // or 3.
    QTest::newRow("move speed up") << "HScrollVmaxEnter" << true << 11;
    QTest::newRow("move speed down") << "HScrollVmaxEnter" << false << 9;
    QTest::newRow("turn speed up") << "HScrollTmaxEnter" << true << 5;
    QTest::newRow("turn speed down") << "HScrollTmaxEnter" << false << 3;
}

void TestForm1::speedBarTrackClickStepsByOne() {
    QFETCH(QString, bar);
    QFETCH(bool, towardsEnd);
    QFETCH(int, value);
    PortMap ports;
    Form1 form(ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.CommandSettings, Qt::LeftButton);
    auto *scrollBar = form.findChild<QScrollBar *>(bar);
    QVERIFY(scrollBar);

    // In the track between the handle and the arrow button at that end.
    QStyleOptionSlider option;
    option.initFrom(scrollBar);
    option.orientation = Qt::Horizontal;
    option.minimum = scrollBar->minimum();
    option.maximum = scrollBar->maximum();
    option.sliderPosition = option.sliderValue = scrollBar->value();
    option.pageStep = scrollBar->pageStep();
    option.singleStep = scrollBar->singleStep();
    // AddPage is the stretch of track beyond the handle towards the maximum, SubPage the one
    // towards the minimum; neither includes the arrow buttons.
    const QRect track = scrollBar->style()->subControlRect(
        QStyle::CC_ScrollBar, &option,
        towardsEnd ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage, scrollBar);
    QVERIFY(!track.isEmpty());
    // The centre of the stretch lies well away from the handle, so a bar that jumped to the click
    // or moved by a page would give another value.
    QTest::mouseClick(scrollBar, Qt::LeftButton, {}, track.center());
    QCOMPARE(scrollBar->value(), value);
}

void TestForm1::driveClicksDuringSlowScanKeepOnlyTheLast_data() {
    QTest::addColumn<QStringList>("pressed");
    QTest::addColumn<QList<QByteArray>>("sent"); // between the scan's two commands
    QTest::newRow("four drive buttons")
        << QStringList{"ButtonGo", "ButtonBack", "ButtonLeft", "ButtonRight"}
        << QList<QByteArray>{"=4,-4"};
    QTest::newRow("all five, Stop last")
        << QStringList{"ButtonGo", "ButtonBack", "ButtonLeft", "ButtonRight", "ButtonStop"}
        << QList<QByteArray>{"s"};
    // The replacing works one way only: a Stop removes the drive commands queued before it, but a
    // drive command after a Stop leaves that Stop in the queue, so both go out.
    QTest::newRow("Stop, then Go")
        << QStringList{"ButtonStop", "ButtonGo"} << QList<QByteArray>{"s", "=10,10"};
}

void TestForm1::driveClicksDuringSlowScanKeepOnlyTheLast() {
    QFETCH(QStringList, pressed);
    QFETCH(QList<QByteArray>, sent);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    // Set after the start, so the greeting and opening settings are not slowed down.
    rig.peer.setReplyDelay(80);

    // The moment the scan's first command reaches the robot, the operator presses them all.
    // The robot acts only on the last drive command it gets, so only the last one queued
    // goes out, and a Stop replaces every drive command queued before it.
    int scanAt = -1;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body != "[iC0=2]" || scanAt >= 0)
            return;
        // The command just received is already in the list, so its index is one less than the
        // count.
        scanAt = rig.peer.commands().size() - 1;
        // One real timer per click: each click then lands inside the wait of the one before.
        int delay = 1;
        for (const QString &name : pressed) {
            auto *button = form.findChild<QPushButton *>(name);
            QTimer::singleShot(delay++, button,
                               [button] { QTest::mouseClick(button, Qt::LeftButton); });
        }
    });
    // The scan's own two commands plus those expected between them. The window compared below is
    // exactly this long, because further scans may follow.
    const int expected = 2 + int(sent.size());
    QVERIFY(
        waitUntil([&] { return scanAt >= 0 && rig.peer.commands().size() >= scanAt + expected; }));
    QCOMPARE(rig.peer.commands().mid(scanAt, expected),
             QList<QByteArray>{"[iC0=2]"} + sent + QList<QByteArray>{"[iC0?6]"});
    QVERIFY(rig.stopAndWaitIdle());
}

// At "Rate" 1 each scan outlasts its period and the next follows at once. The picture is
// rebuilt every scan, but the window repaints at most once a screen frame, and only while a
// command is on the line: never between a reply and the command that follows it.
void TestForm1::compassRepaintsWaitForFramesAndCommands() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    int readings = 0;
    // The reply is given with its own angle brackets here. Bodies other than the sensor query get
    // a plain "ok", so only real readings are counted.
    rig.peer.setResponder([&](const QByteArray &body) -> QByteArray {
        if (body == "t")
            return "<ok>";
        if (body != "[iC0?6]")
            return "<ok>";
        // A turning vector, so that every scan changes the picture and the readouts.
        const int step = readings++ % 64;
        // Each value is written as two hex digits. Step 0 gives 28 and 64, step 63 gives 67 and
        // 25, so the numbers never need a third digit.
        return QStringLiteral("<i:00 00 00 %1 00 %2>")
            .arg(40 + step, 2, 16, QLatin1Char('0'))
            .arg(100 - step, 2, 16, QLatin1Char('0'))
            .toLatin1();
    });
    form.TextRate->setText(QStringLiteral("1"));
    rig.start();
    // Two commands at 2 ms each make a scan last at least 4 ms, longer than its period of 1 ms.
    rig.peer.setReplyDelay(2);
    QVERIFY(waitUntil([&] { return readings >= 5; }));

    FormCompass &compass = *form.compass();
    // The surface's paints, and those that came while no command was on the line.
    int paintsWithoutCommandOnLine = 0;
    // The callback adds 1 for a paint that comes while no command is on the line and 0 otherwise.
    PaintCounter paints(compass.surface,
                        [&] { paintsWithoutCommandOnLine += !form.exchange().commandOnLine(); });
    // Counts from before the measured stretch are subtracted, so the opening of the window does
    // not weigh in.
    const long long frames0 = compass.framePacer().shows();
    const int readings0 = readings;
    QElapsedTimer clock;
    clock.start();
    runEvents(600);
    // Measured instead of assumed, since a busy machine may run events for longer than the 600 ms
    // asked for.
    const qint64 elapsedMs = clock.elapsed();
    const long long frames = compass.framePacer().shows() - frames0;
    const int scans = readings - readings0;
    // Stops counting before the run is ended, because stopping and hiding the compass could paint
    // outside the rule being tested.
    paints.stop();
    QVERIFY(rig.stopAndWaitIdle());

    const QString counts = QStringLiteral("%1 scans, %2 frames, %3 paints in %4 ms")
                               .arg(scans)
                               .arg(frames)
                               .arg(paints.count)
                               .arg(elapsedMs);
    // One more than the whole intervals, as a frame can fall at both ends of the stretch. With an
    // interval of 16 ms and 600 ms elapsed it would be 37 + 1 = 38.
    const qint64 frameTimes = elapsedMs / compass.framePacer().frameInterval() + 1;
    // Fewer frames than scans shows that several pictures were folded into one repaint.
    QVERIFY2(frames > 0 && frames <= frameTimes && frames < scans, qPrintable(counts));
    // One frame paints the surface twice at most: itself, and under the readouts over it.
    QVERIFY2(paints.count > 0 && paints.count <= 2 * frameTimes, qPrintable(counts));
    QCOMPARE(paintsWithoutCommandOnLine, 0);
}

// Goes through the console with the link closed, open and closed again. "ok" must tell about the
// command just tried, while the reply box keeps the last reply.
void TestForm1::consoleSendsAndShowsReply() {
    ConsoleRig rig("Kestro ready");
    Form1 &form = *rig.form;
    form.TextRate->clear();

    // Link closed: nothing is sent and the last reply stays shown.
    form.TextCmdDebug->setText(QStringLiteral("t"));
    // Ticked by hand so that the refused send has something to clear. The box stays enabled
    // afterwards.
    form.CheckCmdOk->setChecked(true);
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.peer.received().isEmpty());
    QVERIFY(!form.CheckCmdOk->isChecked());
    QVERIFY(form.CheckCmdOk->isEnabled());

    rig.start();
    const int before = rig.peer.commands().size();
    // The "t" typed while the link was closed is still in the box, so the same text now goes out.
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"t"}));
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("Kestro ready"));
    QCOMPARE(form.TextRespDebug->cursorPosition(), 0); // a long reply shows its start
    QVERIFY(form.CheckCmdOk->isChecked());
    QVERIFY(form.CheckCmdOk->isEnabled());

    form.TextRate->setText(QStringLiteral("20"));
    QVERIFY(rig.stopAndWaitIdle());
    // Taken after the stop, so it is the last reply the exchange got, which need not be one to a
    // console command.
    const QString lastReply = form.exchange().reply();
    QVERIFY(!lastReply.isEmpty());
    const QByteArray sent = rig.peer.received();
    form.TextCmdDebug->setText(QStringLiteral("=10,10"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    // The whole raw stream is compared with its state before the click, so nothing at all went to
    // the closed link.
    QCOMPARE(rig.peer.received(), sent);
    QVERIFY(!form.CheckCmdOk->isChecked());
    QCOMPARE(form.TextRespDebug->text(), lastReply);
}

// "go" while the closing sequence stops the robot sends nothing, and "ok" says so even
// though the exchange before it (the robot's "s") was answered in time.
void TestForm1::consoleWhileStoppingIsNotOk() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(rig.startScanning());
    rig.peer.setReplyDelay(100);
    form.TextCmdDebug->setText(QStringLiteral("t"));
    form.CheckCmdOk->setChecked(true);

    bool pressed = false;
    bool answeredBefore = false;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        // The second command of the closing sequence: by now "s" has its reply, so the exchange's
        // own flag reads as good. The handler is connected after the opening settings, which use
        // the same body, have gone.
        if (body != ".rT=3" || pressed)
            return;
        pressed = true;
        QTimer::singleShot(20, &form, [&] {
            answeredBefore = form.exchange().cmdOk();
            QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
        });
    });
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QVERIFY(pressed);
    // Without this the test would prove little: a box that merely copied the previous exchange's
    // flag would have been ticked here.
    QVERIFY(answeredBefore);
    QCOMPARE(rig.commandsSince(atStop), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QVERIFY(!form.CheckCmdOk->isChecked());
    QVERIFY(form.CheckCmdOk->isEnabled());
    // The refused command is still logged, as the newest row and with the reason it was not sent.
    QCOMPARE(form.consoleLog().entry(form.consoleLog().rowCount() - 1).result,
             ConsoleLog::Result::NotSentClosing);
}

void TestForm1::longConsoleCommand_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("pasted"); // typed text arrives through insert(), as a paste does
    QTest::addColumn<bool>("sent");
    const int longest = int(CommandExchange::kMaxBodyLength);
    QTest::newRow("the longest the line carries in one reply time") << longest << false << true;
    QTest::newRow("one over it") << longest + 1 << false << false;
    // A line edit holds 32767 characters unless told otherwise, so at 32768 a cut text would show
    // here.
    QTest::newRow("over the line edit's old limit") << 32768 << false << false;
    QTest::newRow("pasted, 300 KB") << 300000 << true << false;
}

// A command is sent whole or not at all: one the line cannot carry within a reply time would
// hold a stop behind it for longer than that, so it is refused in words, and nothing goes.
void TestForm1::longConsoleCommand() {
    QFETCH(int, length);
    QFETCH(bool, pasted);
    QFETCH(bool, sent);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    const int before = int(rig.peer.commands().size());
    const QByteArray wire = rig.peer.received();

    QString body(length, QLatin1Char('a'));
    // The last character differs from the rest, so a body cut short at its end is noticed even if
    // the peer gets a long run of letters.
    body[length - 1] = QLatin1Char('z');
    if (pasted)
        form.TextCmdDebug->insert(body);
    else
        form.TextCmdDebug->setText(body);
    // The length is checked before the send, so a text cut by the line edit is not mistaken for a
    // command that fits.
    QCOMPARE(form.TextCmdDebug->text().size(), length); // nothing cut on the way in
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    const ConsoleLog::Entry &logged = form.consoleLog().entry(form.consoleLog().rowCount() - 1);
    if (sent) {
        QVERIFY(rig.peer.waitForCommands(before + 1));
        QCOMPARE(rig.peer.commands().at(before).size(), length);
        QVERIFY(rig.peer.commands().at(before).endsWith('z'));
        QVERIFY(form.CheckCmdOk->isChecked());
        QCOMPARE(logged.result, ConsoleLog::Result::InTime);
        QVERIFY(form.statusModel().failureText().isEmpty());
    } else {
        // Gives anything sent by mistake the time to reach the peer before the bytes are compared.
        runEvents(100);
        QCOMPARE(rig.peer.received(), wire);
        QVERIFY(!form.CheckCmdOk->isChecked());
        QCOMPARE(logged.result, ConsoleLog::Result::TooLong);
        const QString failure = form.statusModel().failureText();
        // The message has to name both the length typed and the limit, so the operator can see how
        // much to shorten.
        QVERIFY2(failure.contains(QString::number(length)) &&
                     failure.contains(QString::number(CommandExchange::kMaxBodyLength)),
                 qPrintable(failure));
        // A refused command costs nothing but itself: the link stays open.
        QVERIFY(form.exchange().connected());
    }
}

// Supplies main() with a QApplication and runs the class. As the Q_OBJECT class is declared in a
// source file, its moc output has to be included here, after the class.
QTEST_MAIN(TestForm1)
#include "test_form1.moc"
