/*
 * Works the main window's command pane with simulated clicks and keys against a peer that plays
 * the robot, then compares what the window shows, what reached the peer and what the log recorded.
 * ConsoleRig holds the window and the peer; a typical test starts a run, acts, waits until the
 * operator's commands have ended and only then compares. Most tests clear the rate box before the
 * start to keep scans out of the peer's command list. Tests that end the run put a rate back
 * first, since a stopping run closes its link on a scan tick.
 */
#include "console_log_window.h"
#include "console_rig.h"
#include "status_line.h"

#include <QApplication>
#include <QCheckBox>
#include <QTableView>
#include <QTest>

class TestConsolePane : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void upAndDownRecallCommands();
    void goWithLinkClosedSaysNothingWasSent();
    void logListsOperatorExchangesNotScans();
    void logKeepsOverlappingCommandsInTheirOrder();
    void logWindowOpensFromButtonAndKey();
    void okCannotBeTickedByHand();
};

// Qt Test runs this before the other slots and skips them if it fails, so a machine that cannot
// provide a peer reports that once.
void TestConsolePane::initTestCase() {
    QLocale::setDefault(QLocale::c());
    // Tests close windows; without this, closing the last one could quit the application under a
    // later wait.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PtyPeer().isValid());
}

// The three distinct commands leave a history of ".rT=3", "t" and "=1,1", with the unsent text
// below the newest. Up walks towards the oldest entry and Down back to the unsent text.
void TestConsolePane::upAndDownRecallCommands() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    QLineEdit *cmd = form.TextCmdDebug;
    cmd->setFocus();
    for (const char *command : {".rT=3", "t", "t", "=1,1"}) {
        cmd->setText(QLatin1String(command));
        QTest::keyClick(cmd, Qt::Key_Return);
        // Each exchange ends before the next command is typed, since overlapping commands can
        // replace one another.
        QVERIFY(rig.waitOperatorCommands());
    }
    const int before = rig.peer.commands().size();
    cmd->setText(QStringLiteral("half-typed"));
    QTest::keyClick(cmd, Qt::Key_Up);
    QCOMPARE(cmd->text(), QStringLiteral("=1,1"));
    QTest::keyClick(cmd, Qt::Key_Up);
    QCOMPARE(cmd->text(), QStringLiteral("t")); // "t" twice in a row is kept once
    QTest::keyClick(cmd, Qt::Key_Up);
    QCOMPARE(cmd->text(), QStringLiteral(".rT=3"));
    // At the oldest entry a further Up stays there instead of wrapping round or clearing the box.
    QTest::keyClick(cmd, Qt::Key_Up);
    QCOMPARE(cmd->text(), QStringLiteral(".rT=3"));
    QTest::keyClick(cmd, Qt::Key_Down);
    QTest::keyClick(cmd, Qt::Key_Down);
    QCOMPARE(cmd->text(), QStringLiteral("=1,1"));
    QTest::keyClick(cmd, Qt::Key_Down);
    QCOMPARE(cmd->text(), QStringLiteral("half-typed"));
    // Walking sends nothing; Enter sends what was recalled.
    QTest::keyClick(cmd, Qt::Key_Up);
    // From the unsent text the two steps pass "=1,1" and land on "t", the one command expected at
    // the peer below.
    QTest::keyClick(cmd, Qt::Key_Up);
    QCOMPARE(rig.peer.commands().size(), before);
    QTest::keyClick(cmd, Qt::Key_Return);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(rig.commandsSince(before), QList<QByteArray>({"t"}));
}

void TestConsolePane::goWithLinkClosedSaysNothingWasSent() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    // A successful exchange comes first, so that "resp" holds a reply and the failure text is
    // known to be empty before the refused attempt.
    form.TextCmdDebug->setText(QStringLiteral("t"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("ok"));
    QVERIFY(form.statusLine()->failureText().isEmpty());
    // Gives the run a scan interval again, because the stop is completed by a tick that finds
    // CloseLink due.
    form.TextRate->setText(QStringLiteral("20"));
    QVERIFY(rig.stopAndWaitIdle());

    const int before = rig.peer.commands().size();
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QCOMPARE(rig.peer.commands().size(), before);
    // "resp" shows the reply held from before, "ok" ends unchecked, and the status line
    // says why.
    QCOMPARE(form.TextRespDebug->text(), QStringLiteral("ok"));
    QVERIFY(!form.CheckCmdOk->isChecked());
    QVERIFY2(form.statusLine()->failureText().contains(QLatin1String("link is closed")),
             qPrintable(form.statusLine()->failureText()));
    const ConsoleLog &log = form.consoleLog();
    // The refused attempt is logged as well, as the newest row.
    QCOMPARE(log.entry(log.rowCount() - 1).result, ConsoleLog::Result::NotSentClosed);
}

void TestConsolePane::logListsOperatorExchangesNotScans() {
    ConsoleRig rig;
    // Set before the start, so that the run's first commands meet it too. Most replies echo their
    // command, which ties each logged reply to its row: "t" is answered with "<re:t>" and logged
    // as "re:t", without the brackets. "quiet" gets no answer, to produce a NoReply row.
    rig.peer.setResponder([](const QByteArray &body) -> QByteArray {
        if (body == "quiet")
            return {};
        if (body == "[iC0?6]")
            return QByteArray("<") + ConsoleRig::kSensorReply + ">";
        return "<re:" + body + ">";
    });
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(rig.peer.waitForCommands(5)); // scans are running
    // One after another: overlapping ones would replace and overtake each other.
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    form.TextCmdDebug->setText(QStringLiteral("t"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    form.TextCmdDebug->setText(QStringLiteral("quiet"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    // This is the drive pad's button, which sends "s" to the robot; it does not end the run.
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());

    const ConsoleLog &log = form.consoleLog();
    // At least five commands had reached the peer before the first click, so four rows show that
    // scans are left out.
    QCOMPARE(log.rowCount(), 4);
    const struct {
        const char *source, *command, *reply;
        ConsoleLog::Result result;
    } expected[] = {
        {"Go", "=10,10", "re:=10,10", ConsoleLog::Result::InTime},
        {"console", "t", "re:t", ConsoleLog::Result::InTime},
        {"console", "quiet", "", ConsoleLog::Result::NoReply},
        {"Stop", "s", "re:s", ConsoleLog::Result::InTime},
    };
    for (int row = 0; row < 4; ++row) {
        const ConsoleLog::Entry &entry = log.entry(row);
        QCOMPARE(entry.source, QLatin1String(expected[row].source));
        QCOMPARE(entry.command, QLatin1String(expected[row].command));
        QCOMPARE(entry.reply, QLatin1String(expected[row].reply));
        QCOMPARE(entry.result, expected[row].result);
        if (row > 0)
            QVERIFY(log.entry(row - 1).time <= entry.time);
    }
    // msecsTo counts from now to the entry, so zero or less means the time stamp does not lie in
    // the future.
    QVERIFY(QDateTime::currentDateTime().msecsTo(log.entry(0).time) <= 0);
}

// Clicked quickly at a robot that does not answer, the commands overlap: Left is on the line,
// Right waits and is replaced by Back. Each row appears when its button is pressed, in that
// order, and gets its own outcome when its exchange ends.
void TestConsolePane::logKeepsOverlappingCommandsInTheirOrder() {
    ConsoleRig rig;
    // A silent robot keeps each exchange open until it gives up waiting, which leaves time for the
    // next clicks to overlap it.
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    // Each click on a timer of its own, so that each lands inside whatever the one before
    // is waiting for.
    int delay = 1;
    for (QPushButton *button : {form.ButtonLeft, form.ButtonRight, form.ButtonBack})
        QTimer::singleShot(delay++, &form, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    // The rows are awaited first: before the timers have fired there may be no operator command to
    // wait for, and the next wait could end at once.
    QVERIFY(waitUntil([&] { return form.consoleLog().rowCount() == 3; }));
    QVERIFY(rig.waitOperatorCommands());

    const ConsoleLog &log = form.consoleLog();
    const struct {
        const char *source;
        ConsoleLog::Result result;
    } expected[] = {
        {"Left", ConsoleLog::Result::NoReply},
        {"Right", ConsoleLog::Result::Replaced},
        {"Back", ConsoleLog::Result::NoReply},
    };
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(log.entry(row).source, QLatin1String(expected[row].source));
        QCOMPARE(log.entry(row).result, expected[row].result);
    }
    // mid(1) drops the command that the start itself sent. Right's "=4,-4" is missing because Back
    // took its place before it went out.
    QCOMPARE(rig.peer.commands().mid(1), QList<QByteArray>({"=-4,4", "=-10,-10"}));
    // The window shows the rows as the log holds them, outcome included.
    form.showConsoleLog();
    const QAbstractItemModel *shown = form.consoleLogWindow()->table()->model();
    QCOMPARE(shown->index(1, ConsoleLog::ResultColumn).data().toString(),
             ConsoleLog::resultText(ConsoleLog::Result::Replaced));
}

void TestConsolePane::logWindowOpensFromButtonAndKey() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(form.CommandCmdLog);
    QVERIFY(!form.CommandCmdLog->toolTip().isEmpty());
    // Beside "go", clear of every control the window already has.
    const QRect logButton = form.CommandCmdLog->geometry();
    QVERIFY(logButton.left() >= form.CommandCmdGo->geometry().right());
    QVERIFY(logButton.right() < form.controlArea().width());
    // Only direct children are compared, because a widget's geometry is relative to its parent and
    // deeper ones would use other coordinates.
    for (QWidget *other : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (other != form.CommandCmdLog && other != form.statusLine() && !other->isHidden())
            QVERIFY2(!other->geometry().intersects(logButton), qPrintable(other->objectName()));
    }

    // The log window does not exist until it is first asked for.
    QVERIFY(!form.consoleLogWindow());
    form.TextRate->clear();
    rig.start();
    form.TextCmdDebug->setText(QStringLiteral("t"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QTest::mouseClick(form.CommandCmdLog, Qt::LeftButton);
    ConsoleLogWindow *window = form.consoleLogWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // The family of the described windows.
    QCOMPARE(QFontInfo(window->table()->font()).family(), QFontInfo(form.font()).family());
    QCOMPARE(window->table()->model()->rowCount(), 1);
    QCOMPARE(window->table()->model()->index(0, ConsoleLog::ReplyColumn).data().toString(),
             QStringLiteral("ok"));
    // The pointer is used again below, so closing must only hide the window, ready for the key to
    // show it again.
    window->close();
    QVERIFY(!window->isVisible());

    form.activateWindow();
    // A shortcut is matched against the active window, and activation arrives later through the
    // event loop, so each key press waits for it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(window->isVisible());
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Sent to the table, where the focus may be, so Escape must close the window from inside it
    // too.
    QTest::keyClick(window->table(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
    QVERIFY(window->isVisible());

    // It goes with the main window.
    form.TextRate->setText(QStringLiteral("20"));
    // A close request during a run is refused, so the run has to be idle before the main window
    // can close.
    QVERIFY(rig.stopAndWaitIdle());
    QVERIFY(form.close());
    QVERIFY(!window->isVisible());
}

// The box is an indicator that only the program may tick. It stays enabled all the same, so the
// refusal of clicks cannot come from disabling it.
void TestConsolePane::okCannotBeTickedByHand() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.resize(720, 600);
    QVERIFY(form.CheckCmdOk->isEnabled());
    // A click on the window where the box is, as the pointer would make it.
    const QPoint centre = form.CheckCmdOk->geometry().center();
    // Sent to the window, the click goes to whatever widget Qt finds at that point. A click sent
    // to the box itself would skip that choice.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, centre);
    QVERIFY(!form.CheckCmdOk->isChecked());
    // Without focus the box cannot be reached by Tab and ticked with Space.
    QCOMPARE(form.CheckCmdOk->focusPolicy(), Qt::NoFocus);

    // It still shows the outcome of "go".
    form.TextRate->clear();
    rig.start();
    form.TextCmdDebug->setText(QStringLiteral("t"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QVERIFY(form.CheckCmdOk->isChecked());
    QVERIFY(form.CheckCmdOk->isEnabled());
}

QTEST_MAIN(TestConsolePane)
#include "test_console_pane.moc"
