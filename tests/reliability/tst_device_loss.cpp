#include "reliability_support.h"

#include <QSignalSpy>

// The robot's USB adapter is pulled out during a run, and later a fresh one appears under
// the same device path.
class TestDeviceLoss : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lossDuringRunAndRestartOnFreshDevice_data();
    void lossDuringRunAndRestartOnFreshDevice();
};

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

    StableDevicePath device;
    PtyPeer first;
    first.setResponder(robotReply);
    QVERIFY(device.pointTo(first.slavePath()));
    PortMap ports;
    ports.map(1, device.path());
    Form1 form(ports);
    form.show();
    form.TextRate->setText(QStringLiteral("20"));
    form.Module1Port->setText(QStringLiteral("1"));
    QTest::mouseClick(form.StartButton, Qt::LeftButton);
    QVERIFY(form.com1status->isChecked());
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));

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
            return robotReply(body);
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

    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    QVERIFY(form.StartButton->isEnabled());
    QVERIFY(!form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isHidden());
    QVERIFY(form.com1status->toolTip().contains(QLatin1String("lost")));

    // A fresh adapter under the same path: the next run works as the first did.
    PtyPeer second;
    second.setResponder(robotReply);
    QVERIFY(device.pointTo(second.slavePath()));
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

QTEST_MAIN(TestDeviceLoss)
#include "tst_device_loss.moc"
