#include "reliability_support.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <csignal>
#include <limits>

namespace {

enum class Prelude { None, Go, Stop, StopWithTimerOff };
enum class Ending { OperatorClose, Sigterm };

bool isDrive(const QByteArray &body) {
    return body.startsWith('=');
}

} // namespace

Q_DECLARE_METATYPE(Prelude)
Q_DECLARE_METATYPE(Ending)

// The operator (or the system) acts while an exchange is waiting for the robot.
class TestOperatorDuringWaits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void driveClicksDuringWaitsKeepOnlyTheLast_data();
    void driveClicksDuringWaitsKeepOnlyTheLast();
    void clickBurstOpensNoWaits();
    void endingStopsRobotAndClosesPortFirst_data();
    void endingStopsRobotAndClosesPortFirst();
};

void TestOperatorDuringWaits::initTestCase() {
    QVERIFY(PtyPeer().isValid());
}

void TestOperatorDuringWaits::driveClicksDuringWaitsKeepOnlyTheLast_data() {
    QTest::addColumn<bool>("answers");
    QTest::newRow("slow robot") << true;
    QTest::newRow("silent robot") << false;
}

void TestOperatorDuringWaits::driveClicksDuringWaitsKeepOnlyTheLast() {
    QFETCH(bool, answers);

    ConsoleRig rig;
    if (!answers)
        rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    rig.peer.setReplyDelay(60);
    Form1 &form = *rig.form;
    form.TextRate->clear(); // only the operator's commands

    const auto clickDuring = [&](const QByteArray &trigger, QList<QPushButton *> buttons) {
        auto *once = new QObject(&form);
        connect(&rig.peer, &PtyPeer::commandReceived, once,
                [&form, once, trigger, buttons](const QByteArray &body) {
                    if (body != trigger)
                        return;
                    // Real timers, one each: a posted event queued before a handler that
                    // waits is not always delivered inside its wait, while timers are.
                    int delay = 1;
                    for (QPushButton *button : buttons)
                        QTimer::singleShot(delay++, &form,
                                           [button] { QTest::mouseClick(button, Qt::LeftButton); });
                    once->deleteLater();
                });
    };

    // Clicks while the greeting waits, then while a console command waits. Left replaces
    // the Go still queued; Stop replaces Back and Right.
    clickDuring("t", {form.ButtonGo, form.ButtonLeft});
    rig.start();
    QList<QByteArray> expected{"t", "=-4,4"};
    if (answers)
        expected << ".rT=3"
                 << ".r+=5";
    // The clicks wait for nothing: Left may still be on the line when "Start" returns.
    QVERIFY(rig.waitOperatorCommands());
    QVERIFY(rig.peer.waitForCommands(int(expected.size())));
    QCOMPARE(rig.peer.commands(), expected);

    clickDuring("hello", {form.ButtonBack, form.ButtonRight, form.ButtonStop});
    form.TextCmdDebug->setText(QStringLiteral("hello"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !form.exchange().busy(); }));
    expected << "hello"
             << "s";
    QCOMPARE(rig.peer.commands(), expected);
    // The console shows its own command's outcome, not that of the clicks it waited through.
    QCOMPARE(form.CheckCmdOk->isChecked(), answers);
    QCOMPARE(form.TextRespDebug->text(), answers ? QStringLiteral("ok") : QString());
}

// A held key repeated by the system, or an operator clicking fast at a robot that does not
// answer: every click once opened a wait inside the one before, about 4 KB of stack each,
// and 2,000 of them overflowed the stack. Now a click queues its command and returns.
void TestOperatorDuringWaits::clickBurstOpensNoWaits() {
    constexpr int kClicks = 2000;
    ConsoleRig rig;
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    Form1 &form = *rig.form;
    form.TextRate->clear(); // only the operator's commands
    rig.start();
    const int mark = int(rig.peer.commands().size());

    const QList<QPushButton *> pad{form.ButtonGo, form.ButtonLeft, form.ButtonRight,
                                   form.ButtonBack};
    int clicks = 0;
    int deepestWait = 0;
    quintptr lowest = std::numeric_limits<quintptr>::max();
    quintptr highest = 0;
    // Each click on a timer of its own (a timer does not fire inside its own slot), twenty
    // to the millisecond, so that each can land inside a wait the one before opened.
    for (int i = 0; i < kClicks; ++i) {
        QTimer::singleShot(i / 20, &form, [&, i] {
            const char here = 0;
            const auto at = reinterpret_cast<quintptr>(&here);
            lowest = std::min(lowest, at);
            highest = std::max(highest, at);
            ++clicks;
            QTest::mouseClick(pad[i % pad.size()], Qt::LeftButton);
            deepestWait = std::max(deepestWait, form.exchange().waitDepth());
        });
    }
    QVERIFY(waitUntil([&] { return clicks == kClicks; }, 60000));
    qInfo("%d clicks: waits at most %d deep, stack spread %llu bytes", kClicks, deepestWait,
          static_cast<unsigned long long>(highest - lowest));
    QCOMPARE(deepestWait, 0);
    QVERIFY2(highest - lowest < 16 * 1024,
             qPrintable(QStringLiteral("the stack grew by %1 bytes").arg(highest - lowest)));

    // Stop still goes next, behind the one command on the line.
    QElapsedTimer sinceStop;
    sinceStop.start();
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return rig.peer.commands().endsWith("s"); }, 2000));
    QVERIFY2(sinceStop.elapsed() < 750, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(rig.waitOperatorCommands());
    // The first drive command went out, then at most one more; every other was replaced.
    const QList<QByteArray> sent = rig.commandsSince(mark);
    QVERIFY2(sent.size() <= 3, sent.join(' ').constData());
    QCOMPARE(sent.first(), QByteArray("=10,10"));
    QVERIFY(form.exchange().connected());
}

void TestOperatorDuringWaits::endingStopsRobotAndClosesPortFirst_data() {
    QTest::addColumn<Prelude>("prelude");
    QTest::addColumn<QByteArray>("trigger"); // the command during whose wait the ending comes
    QTest::addColumn<Ending>("ending");

    QTest::newRow("operator close during a scan")
        << Prelude::None << QByteArray("[iC0=2]") << Ending::OperatorClose;
    QTest::newRow("SIGTERM during a scan")
        << Prelude::None << QByteArray("[iC0=2]") << Ending::Sigterm;
    QTest::newRow("SIGTERM during the greeting")
        << Prelude::None << QByteArray("t") << Ending::Sigterm;
    QTest::newRow("SIGTERM during a drive command")
        << Prelude::Go << QByteArray("=10,10") << Ending::Sigterm;
    QTest::newRow("SIGTERM while stopping") << Prelude::Stop << QByteArray("s") << Ending::Sigterm;
    QTest::newRow("SIGTERM while stopping with the scan timer off")
        << Prelude::StopWithTimerOff << QByteArray() << Ending::Sigterm;
}

// Runs the program's event loop as its entry does; it ends when both windows are gone.
void TestOperatorDuringWaits::endingStopsRobotAndClosesPortFirst() {
    QFETCH(Prelude, prelude);
    QFETCH(QByteArray, trigger);
    QFETCH(Ending, ending);

    ConsoleRig rig;
    rig.peer.setReplyDelay(100);
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    ShutdownSignals shutdownSignals;
    QVERIFY(shutdownSignals.isActive());
    connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &form, &Form1::requestShutdown);

    const auto end = [&] {
        if (ending == Ending::Sigterm) {
            std::raise(SIGTERM);
        } else {
            QVERIFY(!form.close()); // refused during the run, which stops instead
        }
    };
    int endedAt = -1;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body != trigger || endedAt >= 0)
            return;
        endedAt = rig.peer.commands().size() - 1;
        QTimer::singleShot(20, &form, end);
    });

    // The prelude runs once the first reading is in; the operator closes again when idle.
    QTimer driver;
    bool preludeDone = false;
    connect(&driver, &QTimer::timeout, &form, [&] {
        if (!preludeDone && form.store().haveReading) {
            preludeDone = true;
            switch (prelude) {
            case Prelude::None:
                break;
            case Prelude::Go:
                QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
                break;
            case Prelude::StopWithTimerOff:
                form.TextRate->clear();
                endedAt = rig.peer.commands().size();
                QTest::mouseClick(form.QuitButton, Qt::LeftButton);
                end();
                break;
            case Prelude::Stop:
                QTest::mouseClick(form.QuitButton, Qt::LeftButton);
                break;
            }
        }
        if (ending == Ending::OperatorClose && endedAt >= 0 &&
            form.runState() == RunControl::State::Idle)
            form.close();
    });
    driver.start(10);

    // Should the program never end, fail rather than hang.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &form, [] { QCoreApplication::exit(1); });
    watchdog.start(15000);
    QTimer::singleShot(0, &form, [&] { rig.start(); });
    QCOMPARE(QApplication::exec(), 0);
    watchdog.stop();
    driver.stop();

    // By the time the program ends the port is closed and both windows are gone.
    QVERIFY(endedAt >= 0);
    QVERIFY(!form.exchange().connected());
    QCOMPARE(form.runState(), RunControl::State::Idle);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.compass()->isVisible());

    // The robot saw the stop and the closing settings, nothing after them, then the hang-up.
    QVERIFY(rig.peer.waitForHangUps(1));
    const QList<QByteArray> after = rig.commandsSince(endedAt);
    QVERIFY(after.size() >= 3);
    QCOMPARE(after.mid(after.size() - 3), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    const qsizetype stop = after.lastIndexOf("s");
    QCOMPARE(stop, after.size() - 3);
    for (const QByteArray &body : after.mid(stop))
        QVERIFY2(!isDrive(body), body.constData());
}

QTEST_MAIN(TestOperatorDuringWaits)
#include "test_operator_during_waits.moc"
