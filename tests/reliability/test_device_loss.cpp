#include "reliability_support.h"

// The robot's USB adapter is pulled out during a run, and later a fresh one appears under
// the same device path.
class TestDeviceLoss : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lossDuringRunAndRestartOnFreshDevice_data();
    void lossDuringRunAndRestartOnFreshDevice();
    void replugDuringRunResumesWithoutReplay_data();
    void replugDuringRunResumesWithoutReplay();
    void runEndsAtOnceWhileWaiting_data();
    void runEndsAtOnceWhileWaiting();
    void portThatDidNotOpenAtStartBeginsWhenItOpens_data();
    void portThatDidNotOpenAtStartBeginsWhenItOpens();
};

namespace {

// The main window with port 1 on a device path that the test can unplug and plug in again,
// the answering pty robot `first` behind it once a run starts.
struct RunBehindStablePath : WindowRig {
    RunBehindStablePath() {
        first.setResponder(ConsoleRig::robotReply);
        open(1, device.path());
    }
    ~RunBehindStablePath() { form.reset(); } // the peer outlives the window

    // Starts a run at "Rate" 20 on `first` and waits for its first reading.
    bool startRun(bool reconnect) {
        if (!device.pointTo(first.slavePath()))
            return false;
        form->linkSession().setReconnect(reconnect);
        form->TextRate->setText(QStringLiteral("20"));
        start();
        return waitUntil([this] { return form->store().haveReading; });
    }

    StableDevicePath device;
    PtyPeer first;
};

} // namespace

void TestDeviceLoss::initTestCase() {
    QVERIFY(PtyPeer().isValid());
}

void TestDeviceLoss::lossDuringRunAndRestartOnFreshDevice_data() {
    QTest::addColumn<bool>("duringExchange");
    QTest::newRow("while a scan waits") << true;
    QTest::newRow("between scans") << false;
}

void TestDeviceLoss::lossDuringRunAndRestartOnFreshDevice() {
    QFETCH(bool, duringExchange);

    // As with --no-reconnect: a lost line stays lost.
    RunBehindStablePath run;
    QVERIFY(run.startRun(false));
    Form1 &form = *run.form;
    StableDevicePath &device = run.device;
    PtyPeer &first = run.first;
    QVERIFY(form.com1status->isChecked());

    // With the time-out clock stopped only the loss itself can end a wait; should it not,
    // the watchdog restarts the clock so that the test fails instead of hanging.
    QTimer &clock = form.exchange().TimerCmdTimeout();
    bool watchdogFired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, &form, [&] {
        watchdogFired = true;
        clock.start();
    });

    if (duringExchange) {
        first.setResponder([&](const QByteArray &body) -> QByteArray {
            if (body == "[iC0=2]") {
                clock.stop();
                watchdog.start(3000);
                QTimer::singleShot(10, &first, [&] { first.hangUp(); });
                return {};
            }
            return ConsoleRig::robotReply(body);
        });
    } else {
        form.TextRate->setText(QStringLiteral("10000")); // no scan for a long while
        first.hangUp();
    }
    QVERIFY(waitUntil([&] { return !form.exchange().connected() && !form.exchange().busy(); }));
    QVERIFY2(!watchdogFired, "a wait on the lost device ran on until its time-out");
    if (!duringExchange)
        form.TextRate->setText(QStringLiteral("20"));
    runEvents(60); // scans go on without a link

    // The run goes on, shows the loss and an empty disc, and does not spin.
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.com1status->isChecked());
    QVERIFY2(form.com1status->toolTip().contains(QLatin1String("lost")),
             qPrintable(form.com1status->toolTip()));
    QVERIFY(!form.ButtonGo->isEnabled());
    QVERIFY(!form.store().haveReading);
    QCOMPARE(form.compass()->TextAngle->text(), QString());
    QCOMPARE(form.compass()->picture(), emptyDiscPicture(form.compass()->picture().size()));
    const double cpu = cpuDuring(500);
    QVERIFY2(cpu < 0.2, qPrintable(QStringLiteral("%1 s of CPU in 0.5 s").arg(cpu)));

    // A command on the lost device ends at once, even with no clock to time it out.
    clock.stop();
    watchdog.start(3000);
    form.TextCmdDebug->setText(QStringLiteral("t"));
    form.CheckCmdOk->setChecked(true);
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(!watchdogFired);
    QVERIFY(!form.CheckCmdOk->isChecked());
    watchdog.stop();
    clock.start();

    // A fresh adapter under the same path is left alone while the run goes on.
    PtyPeer second;
    second.setResponder(ConsoleRig::robotReply);
    QVERIFY(device.pointTo(second.slavePath()));
    runEvents(1100);
    QVERIFY(second.commands().isEmpty());
    QVERIFY(!form.exchange().connected());
    QVERIFY(!form.com1status->isChecked());

    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QVERIFY(form.StartButton->isEnabled());
    QVERIFY(!form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isHidden());
    QVERIFY(form.com1status->toolTip().contains(QLatin1String("lost")));

    // The next run works on it as the first did.
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(form.exchange().connected());
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonGo->isEnabled());
    QCOMPARE(second.commands().mid(0, 3), QList<QByteArray>({"t", ".rT=3", ".r+=5"}));
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));
    QCOMPARE(form.compass()->TextAngle->text(), QStringLiteral("026.5"));

    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QCOMPARE(second.commands().mid(second.commands().size() - 3),
             QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QVERIFY(second.waitForHangUps(1));
}

void TestDeviceLoss::replugDuringRunResumesWithoutReplay_data() {
    QTest::addColumn<bool>("duringExchange");
    QTest::newRow("while a scan waits, Go queued behind it") << true;
    QTest::newRow("between scans") << false;
}

void TestDeviceLoss::replugDuringRunResumesWithoutReplay() {
    QFETCH(bool, duringExchange);

    RunBehindStablePath run;
    QVERIFY(run.startRun(true));
    Form1 &form = *run.form;
    StableDevicePath &device = run.device;
    PtyPeer &first = run.first;
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton); // the robot drives when the line goes
    QVERIFY(waitUntil([&] { return first.commands().count("=10,10") == 1; }));

    if (duringExchange) {
        // A second "Go" waits behind an unanswered scan when the adapter is pulled.
        first.setResponder([&](const QByteArray &body) -> QByteArray {
            if (body == "[iC0=2]") {
                QTimer::singleShot(5, &form,
                                   [&] { QTest::mouseClick(form.ButtonGo, Qt::LeftButton); });
                QTimer::singleShot(30, &first, [&] { first.hangUp(); });
                return {};
            }
            return ConsoleRig::robotReply(body);
        });
    } else {
        first.hangUp();
    }
    QVERIFY(waitUntil([&] { return form.linkSession().waitingForDevice(); }));
    device.unplug();
    QVERIFY(waitUntil([&] { return !form.exchange().busy(); }));
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.com1status->isChecked());
    QVERIFY(!form.ButtonGo->isEnabled());
    QVERIFY(!form.store().haveReading);
    const QString waiting = QStringLiteral("Waiting for %1 to come back…").arg(device.path());
    QVERIFY2(form.com1status->toolTip().contains(waiting), qPrintable(form.com1status->toolTip()));
    runEvents(600); // an attempt or so on the missing device

    PtyPeer second;
    second.setResponder(ConsoleRig::robotReply);
    QVERIFY(device.pointTo(second.slavePath()));
    QVERIFY(waitUntil([&] { return form.store().haveReading; }, 3000));
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonGo->isEnabled());
    QVERIFY(!form.com1status->toolTip().contains(QLatin1String("waiting")));
    QCOMPARE(second.commands().mid(0, 4), QList<QByteArray>({"s", "t", ".rT=3", ".r+=5"}));
    // Neither the queued "Go" nor the one before the loss reaches anyone again.
    QCOMPARE(first.commands().count("=10,10"), 1);
    for (const QByteArray &body : second.commands())
        QVERIFY2(!body.startsWith('='), body.constData());

    // The operator drives again, and "Stop" closes as ever.
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return second.commands().count("=10,10") == 1; }));
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QCOMPARE(second.commands().mid(second.commands().size() - 3),
             QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
}

void TestDeviceLoss::runEndsAtOnceWhileWaiting_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<int>("stateAfter"); // RunControl::State
    QTest::addColumn<bool>("windowOpen");
    const int idle = int(RunControl::State::Idle);
    QTest::newRow("Stop") << "stop" << true << idle << true;
    QTest::newRow("close request: refused, the run ends") << "close" << true << idle << true;
    QTest::newRow("shutdown signal") << "shutdown" << true << idle << false;
    // Without reconnecting, "Stop" only asks, and the next scan tick closes the link.
    QTest::newRow("Stop, no reconnect")
        << "stop" << false << int(RunControl::State::Stopping) << true;
}

void TestDeviceLoss::runEndsAtOnceWhileWaiting() {
    QFETCH(QString, action);
    QFETCH(bool, reconnect);
    QFETCH(int, stateAfter);
    QFETCH(bool, windowOpen);

    RunBehindStablePath run;
    QVERIFY(run.startRun(reconnect));
    Form1 &form = *run.form;
    StableDevicePath &device = run.device;
    PtyPeer &first = run.first;
    first.hangUp();
    QVERIFY(waitUntil([&] { return !form.exchange().connected() && !form.exchange().busy(); }));
    device.unplug();
    QCOMPARE(form.linkSession().waitingForDevice(), reconnect);

    form.TextRate->setText(QStringLiteral("10000")); // no scan tick for a long while
    if (action == QLatin1String("stop"))
        QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    else if (action == QLatin1String("close"))
        QVERIFY(!form.close());
    else
        form.requestShutdown();
    QCOMPARE(int(form.runState()), stateAfter);
    QCOMPARE(form.isVisible(), windowOpen);
    QVERIFY(!form.linkSession().waitingForDevice());
    if (stateAfter == int(RunControl::State::Idle)) {
        QVERIFY(form.StartButton->isEnabled());
        QVERIFY(!form.QuitButton->isEnabled());
        QVERIFY(form.compass()->isHidden());
    }

    // The device comes back too late: nothing opens it.
    PtyPeer second;
    second.setResponder(ConsoleRig::robotReply);
    QVERIFY(device.pointTo(second.slavePath()));
    runEvents(1100);
    QVERIFY(second.commands().isEmpty());
    QVERIFY(!form.exchange().connected());
    if (stateAfter == int(RunControl::State::Stopping)) {
        form.TextRate->setText(QStringLiteral("20"));
        QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
        QVERIFY(second.commands().isEmpty());
    }
}

void TestDeviceLoss::portThatDidNotOpenAtStartBeginsWhenItOpens_data() {
    QTest::addColumn<bool>("held"); // held by another program; else not plugged in yet
    QTest::newRow("not plugged in yet") << false;
    QTest::newRow("held by another program") << true;
}

void TestDeviceLoss::portThatDidNotOpenAtStartBeginsWhenItOpens() {
    QFETCH(bool, held);
    RunBehindStablePath run;
    StableDevicePath &device = run.device;
    PtyPeer &robot = run.first;
    QtSerialPort holder;
    if (held) {
        QVERIFY(device.pointTo(robot.slavePath()));
        QVERIFY2(holder.open(device.path()), qPrintable(holder.errorString()));
    }
    Form1 &form = *run.form;
    form.TextRate->setText(QStringLiteral("20"));
    run.start();
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.exchange().connected());
    QVERIFY(form.linkSession().waitingForDevice());
    QCOMPARE(form.statusModel().linkText(),
             QStringLiteral("Waiting for %1 to open…").arg(device.path()));
    QVERIFY2(
        form.statusModel().failureText().contains(held ? QLatin1String("in use by another program")
                                                       : QLatin1String("does not exist")),
        qPrintable(form.statusModel().failureText()));
    runEvents(1100);
    QVERIFY(!form.exchange().connected());
    QVERIFY(robot.commands().isEmpty());

    // The port opens: the run begins by itself, as "Start" begins one.
    if (held)
        holder.close();
    else
        QVERIFY(device.pointTo(robot.slavePath()));
    QVERIFY(waitUntil([&] { return form.store().haveReading; }, 3000));
    QCOMPARE(robot.commands().mid(0, 4), QList<QByteArray>({"t", ".rT=3", ".r+=5", "[iC0=2]"}));
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonStop->isEnabled());
    QVERIFY(form.statusModel().failureText().isEmpty());

    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QVERIFY(!form.exchange().connected());
}

QTEST_MAIN(TestDeviceLoss)
#include "test_device_loss.moc"
