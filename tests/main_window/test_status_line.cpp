/*
 * Qt Test cases that start and stop the console's main window and compare the words on its status
 * line with what the robot and the user just did. Cases that need a robot build a ConsoleRig,
 * whose pseudo-terminal peer answers, stays silent, delays or hangs up, while others need only a
 * Form1 on a PortMap. Two cases about reading and sharing the line drive a StatusModel with a bare
 * StatusLine, so the texts appear without a run. Much of what is checked arrives through the event
 * loop, so changes are awaited with waitUntil or QTRY_VERIFY before the exact text is compared.
 * Expected texts are spelled out in full, so a change of wording in the program has to be made
 * here too.
 */
#include "console_rig.h"
#include "form_compass.h"
#include "status_line.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// Takes the first argument of each recorded emission, oldest first, so one QCOMPARE checks
// wording, order and number of texts together. The spied signal must carry at least one argument,
// since at(0) on an empty list is out of range.
QStringList texts(const QSignalSpy &spy) {
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out.append(args.at(0).toString());
    return out;
}

} // namespace

// Qt Test runs the private slots as test functions. A slot ending in _data is not a test itself:
// it fills the table from which the slot of the same name reads one row per run with QFETCH. A new
// case must be declared here, or it is never run.
class TestStatusLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void sitsBelowTheControls();
    void staysAtTheBottomWhenEnlarged();
    void permanentControlsSitAtTheRight();

    void linkTextsOfAStart_data();
    void linkTextsOfAStart();
    void startIsTakenAtOnce();
    void portThatDoesNotOpen();
    void lineLostStaysUntilNextStart_data();
    void lineLostStaysUntilNextStart();
    void stopSaysWhatItSends();
    void runShowsScanRateAndReadings_data();
    void runShowsScanRateAndReadings();

    void textsAreReadByScreenReaders_data();
    void textsAreReadByScreenReaders();
    void longTextsShareTheLine();
    void controlsLeaveTheTextsTheirRow();
    void robotFallenSilentIsTold();
    void offsetThatIsNoNumberIsTold();
    void closeDuringRunSaysHowToQuit();
    void cutTextIsWholeAClickAway();
    void rateThatIsNoNumberIsTold_data();
    void rateThatIsNoNumberIsTold();
    void robotSilentFromTheStartIsTold();
    void compassCloseDuringRunSaysWhy();
};

// Runs once before the other cases, and a failure here keeps them from running. The C locale fixes
// the decimal point that the scan rate's pattern expects. Cases close windows, and without the
// second line closing the last one would ask the application to quit. The pseudo-terminal is tried
// first because the rig's robot depends on one.
void TestStatusLine::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PtyPeer().isValid());
}

void TestStatusLine::sitsBelowTheControls() {
    // Declared before the form and therefore destroyed after it, so the map is there for the
    // form's whole life.
    PortMap ports;
    Form1 form(ports);
    const StatusLine *line = form.statusLine();
    QVERIFY(line);
    QVERIFY(line->height() > 0);
    // The described client area is 10560 x 1965 twips; the window is taller by the line.
    QCOMPARE(form.controlArea(), QRect(0, 0, 704, 131));
    // At 15 twips to the pixel, 10560 / 15 = 704 and 1965 / 15 = 131. The line's own height
    // depends on font and style, so it is added as measured and never written as a number.
    QCOMPARE(form.size(), QSize(704, 131 + line->height()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The controls take the pixel rows 0 to 130, so the line begins at row 131 with neither gap
    // nor overlap.
    QCOMPARE(line->geometry(), QRect(0, 131, 704, line->height()));
    QVERIFY(line->isVisible());
    QCOMPARE(line->linkText(), QStringLiteral("Idle"));
    QVERIFY(line->failureText().isEmpty());
    // The drive pad's lowest button ends above it.
    QVERIFY(form.ButtonBack->geometry().bottom() < line->geometry().top());
}

void TestStatusLine::staysAtTheBottomWhenEnlarged() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int lineHeight = form.statusLine()->height();
    // Adding the line's height leaves exactly 560 pixels for the controls, whatever height the
    // line has on this platform.
    form.resize(720, 560 + lineHeight);
    QCOMPARE(form.statusLine()->geometry(), QRect(0, 560, 720, lineHeight));
    QCOMPARE(form.controlArea(), QRect(0, 0, 720, 560));
    // The console's lowest control is in view above it.
    QVERIFY(form.CheckCmdOk->geometry().bottom() < 560);
    // The geometry alone would also pass for a hidden or clipped control; the visible region is
    // empty in those cases.
    QVERIFY(!form.CheckCmdOk->visibleRegion().isEmpty());
}

void TestStatusLine::permanentControlsSitAtTheRight() {
    PortMap ports;
    Form1 form(ports);
    auto *control = new QCheckBox(QStringLiteral("rec"));
    form.statusLine()->addPermanentControl(control);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The line becomes the control's parent, so the control is deleted with it and the test must
    // not delete it.
    QCOMPARE(control->parentWidget(), form.statusLine());
    QVERIFY(control->isVisible());
    // These coordinates are relative to the status line. They can be compared with the form's
    // width because the line starts at the form's left edge and spans it.
    const QRect inLine = control->geometry();
    QVERIFY(inLine.right() < form.width());
    QVERIFY(inLine.left() > form.width() / 2);
    QVERIFY(inLine.bottom() < form.statusLine()->height());
    // The window does not grow or shrink for it.
    QCOMPARE(form.controlArea().height(), 131);
}

void TestStatusLine::linkTextsOfAStart_data() {
    QTest::addColumn<QByteArray>("greeting"); // empty: the robot stays silent
    // The device stays a placeholder because the pseudo-terminal's path is known only once the rig
    // exists; the test fills it in.
    QTest::addColumn<QString>("connected");   // %1: the device

    QTest::newRow("answering robot")
        << QByteArray("ok") << "Connected to %1 (115200 8N1): robot answered \"ok\"";
    QTest::newRow("silent robot") << QByteArray()
                                  << "Connected to %1 (115200 8N1): no answer to the greeting";
    QTest::newRow("test mode") << QByteArray("testing")
                               << "Test mode: connected to %1 (115200 8N1), robot answered "
                                  "\"testing\"";
}

void TestStatusLine::linkTextsOfAStart() {
    QFETCH(QByteArray, greeting);
    QFETCH(QString, connected);

    ConsoleRig rig(greeting);
    rig.form->TextRate->clear(); // no scans
    // Attached before the start, so that the first text, "Opening…", is recorded too.
    QSignalSpy status(&rig.form->linkSession(), &LinkSession::linkStatus);
    rig.start();

    const QString device = rig.peer.slavePath();
    QStringList expected = {QStringLiteral("Opening %1…").arg(device),
                            QStringLiteral("Greeting the robot…")};
    // Test mode passes through one more text. The greeting "testing" begins with "test", so four
    // texts are expected: opening, greeting, connected with the answer, then the test mode's own.
    // The rows "ok" and silent expect three.
    if (greeting.startsWith("test"))
        expected << QStringLiteral("Connected to %1 (115200 8N1): robot answered \"%2\"")
                        .arg(device, QString::fromLatin1(greeting));
    expected << connected.arg(device);
    QCOMPARE(texts(status), expected);
    QCOMPARE(rig.form->statusLine()->linkText(), connected.arg(device));
    QVERIFY(rig.form->statusLine()->failureText().isEmpty());
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
}

void TestStatusLine::startIsTakenAtOnce() {
    ConsoleRig rig(QByteArray{}); // the greeting waits its full time
    Form1 &form = *rig.form;
    form.TextRate->clear();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Starts as true, and the text below starts empty, so the checks fail if the timer has not
    // fired by the time start() returns.
    bool startEnabledThen = true;
    QString shownThen;
    // The unanswered greeting keeps start() busy well past 50 ms, and the timer can fire within it
    // only if events are still handled during that wait. The lambda therefore sees the window as a
    // user would in the middle of a start.
    QTimer::singleShot(50, &form, [&] {
        startEnabledThen = form.StartButton->isEnabled();
        shownThen = form.statusLine()->linkText();
    });
    rig.start();
    QVERIFY(!startEnabledThen);
    QCOMPARE(shownThen, QStringLiteral("Greeting the robot…"));
    // Once the handler is done, the buttons stand as a start always leaves them.
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
}

void TestStatusLine::portThatDoesNotOpen() {
    PortMap ports;
    const QString device = QStringLiteral("/nonexistent/robot-compass-test");
    ports.map(2, device);
    Form1 form(ports);
    form.linkSession().setReconnect(false); // as with --no-reconnect: no second try
    form.Module1Port->setText(QStringLiteral("2"));
    QSignalSpy status(&form.linkSession(), &LinkSession::linkStatus);
    QTest::mouseClick(form.StartButton, Qt::LeftButton);

    // Exactly two texts: a port that did not open is not greeted.
    QCOMPARE(texts(status),
             QStringList({QStringLiteral("Opening %1…").arg(device),
                          QStringLiteral("Not connected: %1 did not open").arg(device)}));
    QVERIFY(form.statusLine()->failureText().contains(device));
    QCOMPARE(form.statusLine()->failureText(), form.com1status->toolTip());

    // A port text that names no port opens nothing and says so; the old failure is gone.
    form.TextRate->setText(QStringLiteral("20"));
    // A start leaves the Start button disabled even when the port did not open. The run has to be
    // ended and Idle awaited before the next click on Start can count.
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    form.Module1Port->setText(QStringLiteral("COM1"));
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    // "COM1" is a name and not a number, so the start is refused with words that quote the field
    // and list the steps to take.
    const QString noNumber = QStringLiteral("Not connected: \"Port\" holds no port number from 1 "
                                            "to 40: press \"Stop\", type one, then \"Start\"");
    QCOMPARE(form.statusLine()->linkText(), noNumber);
    QVERIFY(form.statusLine()->failureText().isEmpty());
    // A good number typed now opens nothing, and the words still say what to do.
    form.Module1Port->setText(QStringLiteral("1"));
    // Runs the event loop for a moment, so that anything the new number might have set off has had
    // its chance before the text and the connection are checked.
    QTest::qWait(100);
    QCOMPARE(form.statusLine()->linkText(), noNumber);
    QVERIFY(!form.exchange().connected());
}

void TestStatusLine::lineLostStaysUntilNextStart_data() {
    QTest::addColumn<bool>("reconnect");
    QTest::newRow("reconnecting") << true;
    QTest::newRow("not reconnecting") << false;
}

void TestStatusLine::lineLostStaysUntilNextStart() {
    QFETCH(bool, reconnect);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.linkSession().setReconnect(reconnect);
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    // Makes sure that the run is exchanging commands, so the hang-up strikes a working line and
    // not the start itself.
    QVERIFY(rig.peer.waitForCommands(4));
    rig.peer.hangUp();
    // The loss is noticed through the event loop some time after hangUp() returns, so it is waited
    // for.
    QVERIFY(waitUntil([&] { return !form.exchange().connected(); }));
    // The rig's robot is a pseudo-terminal named by its number: it is waited for, never
    // opened again.
    const QString lost =
        reconnect ? QStringLiteral("%1 is not opened again: ").arg(rig.ports.deviceFor(1))
                  : QStringLiteral("Line lost: ");
    QVERIFY2(form.statusLine()->linkText().startsWith(lost),
             qPrintable(form.statusLine()->linkText()));
    const QString failure = form.statusLine()->failureText();
    QVERIFY(failure.contains(QLatin1String("lost")));

    // Stopping replaces the link text with "Idle" but leaves the failure standing, so the reason
    // for the loss can still be read after the run. The next start is what empties it.
    QVERIFY(rig.stopAndWaitIdle());
    QCOMPARE(form.statusLine()->linkText(), QStringLiteral("Idle"));
    QCOMPARE(form.statusLine()->failureText(), failure);

    rig.start(QString());
    QVERIFY(form.statusLine()->failureText().isEmpty());
}

void TestStatusLine::stopSaysWhatItSends() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    // Set after the start, so only the later exchanges are slowed. The closing settings then take
    // long enough for their text to be seen on the line.
    rig.peer.setReplyDelay(30);
    QSignalSpy status(&form.linkSession(), &LinkSession::linkStatus);
    QString shownDuringClose;
    // Looks at the line shortly after the peer receives "s", while the delayed answer is still
    // due. The spy shows that the text was sent; this shows that it was really on display while
    // the close was under way.
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body == "s")
            QTimer::singleShot(10, &form,
                               [&] { shownDuringClose = form.statusLine()->linkText(); });
    });
    QVERIFY(rig.stopAndWaitIdle());
    QCOMPARE(texts(status), QStringList({QStringLiteral("Stopping: sending the closing settings…"),
                                         QStringLiteral("Idle")}));
    QCOMPARE(shownDuringClose, QStringLiteral("Stopping: sending the closing settings…"));
    QCOMPARE(form.statusLine()->linkText(), QStringLiteral("Idle"));
}

void TestStatusLine::runShowsScanRateAndReadings_data() {
    QTest::addColumn<QByteArray>("sensorReply");
    QTest::addColumn<QString>("share");

    QTest::newRow("readings") << QByteArray(ConsoleRig::kSensorReply) << "100%";
    // The robot does answer here, but with nothing that can be read as a measurement. The scans
    // still count towards the rate, while the share with a reading is 0%.
    QTest::newRow("no readings") << QByteArray("x:garbage") << "0%";
}

void TestStatusLine::runShowsScanRateAndReadings() {
    QFETCH(QByteArray, sensorReply);
    QFETCH(QString, share);

    ConsoleRig rig;
    // Only the sensor query gets the row's reply, framed in angle brackets; any other command is
    // answered "<ok>", so the start and the stop go through as usual.
    rig.peer.setResponder([&](const QByteArray &body) -> QByteArray {
        return body == "[iC0?6]" ? "<" + sensorReply + ">" : QByteArray("<ok>");
    });
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    // The first capture is the rate with one decimal, the second the share with its percent sign:
    // "19.8 scans/s, 100% with a reading" gives "19.8" and "100%".
    const QRegularExpression pattern(QStringLiteral("^(\\d+\\.\\d) scans/s, (\\d+%) with a "
                                                    "reading$"));
    QVERIFY(waitUntil([&] { return !form.statusLine()->runText().isEmpty(); }, 3000));
    const QRegularExpressionMatch match = pattern.match(form.statusLine()->runText());
    QVERIFY2(match.hasMatch(), qPrintable(form.statusLine()->runText()));
    // The rate reached depends on the machine's speed, so it is only required to be above zero.
    QVERIFY(match.captured(1).toDouble() > 0);
    QCOMPARE(match.captured(2), share);

    // It goes when the run ends.
    QVERIFY(rig.stopAndWaitIdle());
    QCOMPARE(form.statusLine()->runText(), QString());
}

void TestStatusLine::textsAreReadByScreenReaders_data() {
    // The rows hold object names, by which the test finds the labels inside the line; renaming a
    // label breaks its row.
    QTest::addColumn<QString>("label");
    QTest::newRow("link") << "StatusLink";
    QTest::newRow("run") << "StatusRun";
    QTest::newRow("notice") << "StatusNotice";
    QTest::newRow("failure") << "StatusFailure";
}

void TestStatusLine::textsAreReadByScreenReaders() {
    QFETCH(QString, label);
    StatusModel model;
    StatusLine line(model);
    line.resize(400, line.height()); // too narrow for the texts: each is shown cut short
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    auto *widget = line.findChild<QLabel *>(label);
    QVERIFY(widget);
    // Returns "(none)" when the label has no accessible interface, so the comparison fails with a
    // readable value instead of following a null pointer.
    const auto nameOf = [&] {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QStringLiteral("(none)");
    };

    // Two texts in turn: the second pass shows that the accessible name follows a change and does
    // not keep the first text.
    for (const QString &text :
         {QStringLiteral("Connected to /dev/ttyUSB0 (115200 8N1): robot answered \"ok\""),
          QStringLiteral("The line was lost: the adapter was unplugged or the robot reset")}) {
        model.setLinkStatus(text);
        // The times are handed in as 0 and 1000, so the run text appears without a second of
        // waiting.
        model.runStarted(0);
        model.scanFinished(true);
        model.sample(1000);
        model.setNotice(text);
        model.setFailure(text);
        const QString shown = label == QLatin1String("StatusLink")     ? line.linkText()
                              : label == QLatin1String("StatusRun")    ? line.runText()
                              : label == QLatin1String("StatusNotice") ? line.noticeText()
                                                                       : line.failureText();
        // Without this check, an empty text and an empty name would agree and the case would prove
        // nothing.
        QVERIFY(!shown.isEmpty());
        QCOMPARE(nameOf(), shown);
    }
}

void TestStatusLine::longTextsShareTheLine() {
    // As after a reconnect: a long link text, the scan rate and the loss's long failure.
    StatusModel model;
    StatusLine line(model);
    line.resize(704, line.height());
    model.setLinkStatus(QStringLiteral("Connected to /tmp/robot-compass-sim-root/robot (115200 "
                                       "8N1): robot answered \"ok\""));
    model.runStarted(0);
    model.scanFinished(true);
    model.sample(1000);
    model.setFailure(QStringLiteral("The line was lost: the adapter was unplugged or the robot "
                                    "reset; check the cable and the robot's power (Input/output "
                                    "error)"));
    line.show();
    QVERIFY(QTest::qWaitForWindowExposed(&line));
    const auto *link = line.findChild<QLabel *>(QStringLiteral("StatusLink"));
    const auto *failure = line.findChild<QLabel *>(QStringLiteral("StatusFailure"));
    QVERIFY(link && failure);
    QVERIFY(waitUntil([&] { return failure->width() > 0; }));
    const auto *run = line.findChild<QLabel *>(QStringLiteral("StatusRun"));
    // The short scan rate is shown whole; the two long texts share the rest evenly, so the
    // failure keeps as much room as the link text, and all end inside the line.
    QCOMPARE(run->width(), run->sizeHint().width());
    // Two pixels of difference are allowed, as an odd remainder cannot be halved. The widths
    // settle in the event loop, hence the wait.
    const bool even = waitUntil([&] { return std::abs(failure->width() - link->width()) <= 2; });
    QVERIFY2(even, qPrintable(QStringLiteral("%1 %2").arg(link->width()).arg(failure->width())));
    QVERIFY(failure->width() < failure->sizeHint().width()); // it does need cutting here
    QVERIFY(failure->geometry().right() < line.width());
    // Equal widths alone would also pass if both labels were squeezed to slivers. At 704 pixels
    // the failure must have more than 176.
    QVERIFY(failure->width() > line.width() / 4);
}

void TestStatusLine::controlsLeaveTheTextsTheirRow() {
    // Before, the texts shared one row with the window's permanent controls (Rec, Steering…,
    // Latch drive keys, Gamepad, Menu, Plot…) and the broker's: the link's state read "C…",
    // the scan rate "10…", and a failure in red would have had no room at all.
    PortMap ports;
    Form1 form(ports);
    StatusLine *line = form.statusLine();
    const int windowHeight = form.height();
    auto *broker = new QLabel(QStringLiteral("Broker: connected   local   Remote"));
    // Attached before the row is added, because the signal is sent during addRow(). Its argument
    // is the number of pixels by which the window has to grow.
    QSignalSpy grown(line, &StatusLine::grown);
    line->addRow(broker);
    QCOMPARE(grown.count(), 1);
    QCOMPARE(form.height(), windowHeight + grown.first().first().toInt());
    QCOMPARE(form.controlArea().height(), 131); // the described area stays as it was
    form.session().status().setLinkStatus(
        QStringLiteral("Connected to /dev/ttyUSB0 (115200 8N1): robot answered \"ok\""));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const auto *link = line->findChild<QLabel *>(QStringLiteral("StatusLink"));
    QVERIFY(waitUntil([&] { return link->isVisible() && link->width() > 0; }));
    QCOMPARE(link->width(), link->sizeHint().width()); // whole
    QVERIFY(broker->isVisible());
    QVERIFY(broker->geometry().bottom() < line->height());
    // The casts give both pointers the one type the list needs. A control that is not found stays
    // null through the cast and is caught by the first check in the loop.
    for (const QWidget *control :
         {static_cast<QWidget *>(form.findChild<QCheckBox *>(QStringLiteral("CheckLatchKeys"))),
          static_cast<QWidget *>(broker)}) {
        QVERIFY(control);
        QVERIFY(control->geometry().top() > link->geometry().bottom());
    }
}

void TestStatusLine::robotFallenSilentIsTold() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("100"));
    rig.start();
    const QString connected =
        QStringLiteral("Connected to %1 (115200 8N1)").arg(rig.peer.slavePath());
    QCOMPARE(form.statusLine()->linkText(), connected + QStringLiteral(": robot answered \"ok\""));
    // An empty reply means that the robot sends nothing back, while the line itself stays open.
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    QVERIFY(waitUntil(
        [&] { return form.statusLine()->linkText().contains(QLatin1String("no answer for")); },
        4000));
    // The wait ends as soon as the words appear, so the count is still small, from 1 to 3 seconds.
    // The device's path is escaped so that its characters match literally and not as pattern
    // signs.
    QVERIFY2(QRegularExpression(QStringLiteral("^%1: no answer for [1-3] s$")
                                    .arg(QRegularExpression::escape(connected)))
                 .match(form.statusLine()->linkText())
                 .hasMatch(),
             qPrintable(form.statusLine()->linkText()));
    // Answering again, it is told as before.
    rig.peer.setResponder([](const QByteArray &) { return QByteArray("<ok>"); });
    QVERIFY(waitUntil([&] {
        return form.statusLine()->linkText() ==
               connected + QStringLiteral(": robot answered \"ok\"");
    }));
}

void TestStatusLine::offsetThatIsNoNumberIsTold() {
    PortMap ports;
    Form1 form(ports);
    QVERIFY(form.statusLine()->noticeText().isEmpty());
    // Text such as "-39.d" can occur while a number is being typed. The notice must stand as soon
    // as setText() returns, since no events are run before the check.
    form.compass()->TextAtx->setText(QStringLiteral("-39.d"));
    QCOMPARE(form.statusLine()->noticeText(),
             QStringLiteral("+dx is not a number: the x correction is held at its last value"));
    form.compass()->TextAtx->setText(QStringLiteral("-39"));
    QVERIFY(form.statusLine()->noticeText().isEmpty());
}

void TestStatusLine::closeDuringRunSaysHowToQuit() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    const QString howToQuit = QStringLiteral("The run is stopped: close the window again to quit");
    // The second round shows that the notice, once taken away by a start, comes back with the next
    // refused close.
    for (int run = 0; run < 2; ++run) {
        rig.start();
        QVERIFY(form.statusLine()->noticeText().isEmpty()); // a start takes it away
        // close() returns false when the window refuses. The refusal also stops the run, which
        // then takes some time to become idle.
        QVERIFY(!form.close());
        QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
        QCOMPARE(form.statusLine()->noticeText(), howToQuit);
        QCOMPARE(form.statusLine()->linkText(), QStringLiteral("Idle"));
    }
    // Beside an offset's notice, both are told.
    form.compass()->TextAty->setText(QStringLiteral("x"));
    // The two notices are joined by "; ", with the offset's first, so neither hides the other.
    QCOMPARE(form.statusLine()->noticeText(),
             QStringLiteral("+dy is not a number: the y correction is held at its last value; ") +
                 howToQuit);
    // With the run idle the same call succeeds, though both notices are still showing.
    QVERIFY(form.close());
}

// A text cut short to share the line is shown whole where it is clicked.
void TestStatusLine::cutTextIsWholeAClickAway() {
    PortMap ports;
    Form1 form(ports);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Twenty x, each replaced by "word ", make 100 characters after an opening of 39; doubled
    // below, the failure is 278 characters long, far too wide for the line.
    const QString whole =
        QStringLiteral("A failure long enough to be cut short: ") +
        QString(20, QLatin1Char('x')).replace(QLatin1Char('x'), QStringLiteral("word "));
    form.run().status().setFailure(whole + whole);
    auto *failure = form.statusLine()->findChild<QLabel *>(QStringLiteral("StatusFailure"));
    QVERIFY(failure);
    // The click may come only once the label is laid out and narrower than its full text, because
    // this case is about a text that is cut.
    QTRY_VERIFY(failure->width() > 0 && failure->width() < failure->sizeHint().width());
    QTest::mouseClick(failure, Qt::LeftButton, {}, QPoint(5, failure->height() / 2));
    QLabel *shown = nullptr;
    // The assignment inside the condition is intended: it is tried again until a popup is open,
    // and the cast gives null while there is none or it is not a label.
    QTRY_VERIFY((shown = qobject_cast<QLabel *>(QApplication::activePopupWidget())));
    QCOMPARE(shown->objectName(), QStringLiteral("StatusWholeText"));
    QCOMPARE(shown->text(), whole + whole);
    QVERIFY(shown->wordWrap());
    // An open popup takes the mouse and would still be the active popup for the cases that follow.
    shown->close();
}

void TestStatusLine::rateThatIsNoNumberIsTold_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("told");
    QTest::newRow("empty") << ""
                           << "\"Rate\" is empty";
    QTest::newRow("letters") << "fast"
                             << "\"Rate\" is \"fast\"";
    QTest::newRow("zero") << "0"
                          << "\"Rate\" is \"0\"";
    // A number can be refused as well: 0 and 10001 are told in the same form as letters, quoting
    // what was typed.
    QTest::newRow("too large") << "10001"
                               << "\"Rate\" is \"10001\"";
}

// The scans stop, as they always have, and the status line says why, in red.
void TestStatusLine::rateThatIsNoNumberIsTold() {
    QFETCH(QString, rate);
    QFETCH(QString, told);
    PortMap ports;
    Form1 form(ports);
    QVERIFY(form.statusLine()->noticeText().isEmpty());
    form.TextRate->setText(rate);
    // No run is started in this case; the timer stops and starts with the text of the rate field
    // alone.
    QVERIFY(!form.TimerScan.isActive());
    QVERIFY2(form.statusLine()->noticeText().startsWith(told),
             qPrintable(form.statusLine()->noticeText()));
    QVERIFY(form.statusLine()->noticeText().contains(QLatin1String("no scans")));
    const auto *label = form.statusLine()->findChild<QLabel *>(QStringLiteral("StatusNotice"));
    QVERIFY(label);
    // Black text has a red part of 0, so a value above 100 tells the warning colour from it
    // without fixing an exact shade.
    QVERIFY(label->palette().color(QPalette::WindowText).red() > 100);
    form.TextRate->setText(QStringLiteral("100"));
    QVERIFY(form.TimerScan.isActive());
    QVERIFY(form.statusLine()->noticeText().isEmpty());
}

// A port that opens, with nothing answering on it: the words say the robot is silent and
// what to check, not only how long.
void TestStatusLine::robotSilentFromTheStartIsTold() {
    ConsoleRig rig(QByteArray{}); // the greeting goes unanswered, and everything after it
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("100"));
    rig.start();
    QVERIFY(waitUntil(
        [&] { return form.statusLine()->linkText().contains(QLatin1String("no answer for")); },
        4000));
    // Kept in a variable because the text on the line goes on counting seconds; the three checks
    // then look at one and the same text.
    const QString link = form.statusLine()->linkText();
    QVERIFY2(link.contains(QLatin1String("the robot is silent")), qPrintable(link));
    QVERIFY2(link.contains(QLatin1String("switched on")), qPrintable(link));
    QVERIFY2(link.contains(QLatin1String("cable")), qPrintable(link));
}

void TestStatusLine::compassCloseDuringRunSaysWhy() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(form.compass()->isVisible());
    // The compass window refuses to close while the main window's run goes on, and the reason is
    // given as a message on the main window's line, apart from the link, notice and failure texts.
    QVERIFY(!form.compass()->close()); // as the title bar's close asks
    QVERIFY(form.compass()->isVisible());
    QVERIFY2(form.statusLine()->messageText().contains(QLatin1String("stays open while a run")),
             qPrintable(form.statusLine()->messageText()));
    // Ends the run before the rig is destroyed, so that its closing commands still find a peer to
    // answer them.
    QVERIFY(rig.stopAndWaitIdle());
}

// Supplies main() with a QApplication, which the widgets need. The .moc is included below because
// the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestStatusLine)
#include "test_status_line.moc"
