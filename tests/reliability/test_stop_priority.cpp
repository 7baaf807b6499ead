#include "reliability_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <utility>

namespace {

// The robot's time-out for one exchange: ten ticks of the 50 ms clock.
constexpr int kExchangeTimeoutMs = 500;
// What a loaded test machine may add to that before a command shows up at the peer.
constexpr int kSchedulingSlackMs = 250;
constexpr int kSlowReplyMs = 300;

enum class Ending {
    DrivePadStop, // the drive pad's "Stop"
    RunStop,      // the run's "Stop": the closing sequence
    Shutdown,     // a signal or the end of the session: the closing sequence, then the end
};

bool isDrive(const QByteArray &body) {
    return body.startsWith('=');
}

QList<QByteArray> bytesOf(const QStringList &bodies) {
    QList<QByteArray> out;
    for (const QString &body : bodies)
        out << body.toLatin1();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Ending)

// Against a robot that answers slowly or not at all, every command in the queue could cost
// up to half a second. A stop must not wait behind them.
class TestStopPriority : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void stopOvertakesQueuedDriveCommands_data();
    void stopOvertakesQueuedDriveCommands();
    void stopBehindALongConsoleCommand_data();
    void stopBehindALongConsoleCommand();
};

void TestStopPriority::initTestCase() {
    // The shutdown rows close the window; that must not end the test program's loops.
    QApplication::setQuitOnLastWindowClosed(false);
    QVERIFY(PtyPeer().isValid());
}

void TestStopPriority::stopOvertakesQueuedDriveCommands_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<int>("goClicks");
    QTest::addColumn<bool>("consoleBetween"); // console commands typed between the clicks
    QTest::addColumn<Ending>("ending");

    for (const bool silent : {true, false}) {
        const char *robot = silent ? "silent" : "slow";
        for (const int clicks : {1, 2, 10, 50}) {
            for (const auto &[ending, name] : {std::pair{Ending::DrivePadStop, "drive pad Stop"},
                                               std::pair{Ending::RunStop, "run Stop"},
                                               std::pair{Ending::Shutdown, "shutdown"}}) {
                QTest::addRow("%s robot, %d Go, %s", robot, clicks, name)
                    << silent << clicks << false << ending;
            }
        }
        QTest::addRow("%s robot, Go and console commands, drive pad Stop", robot)
            << silent << 10 << true << Ending::DrivePadStop;
        QTest::addRow("%s robot, Go and console commands, run Stop", robot)
            << silent << 10 << true << Ending::RunStop;
    }
}

void TestStopPriority::stopOvertakesQueuedDriveCommands() {
    QFETCH(bool, silent);
    QFETCH(int, goClicks);
    QFETCH(bool, consoleBetween);
    QFETCH(Ending, ending);

    ConsoleRig rig;
    Form1 &form = *rig.form;
    // The closing sequence needs the scan timer; the drive pad's Stop is timed without scans.
    form.TextRate->setText(ending == Ending::DrivePadStop ? QString() : QStringLiteral("100"));
    rig.start();
    QVERIFY(form.running());
    // Slow or silent from here on: the greeting's waits would only lengthen the case.
    if (silent)
        rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    rig.peer.setReplyDelay(kSlowReplyMs);
    const int mark = int(rig.peer.commands().size());

    // Each click on its own timer, so that each lands inside the wait of the one before, as
    // an operator's clicks during a wait do.
    QStringList consoleSent;
    int delay = 1;
    for (int i = 0; i < goClicks; ++i) {
        QTimer::singleShot(delay++, &form,
                           [&] { QTest::mouseClick(form.ButtonGo, Qt::LeftButton); });
        if (consoleBetween && i % 3 == 1) {
            const QString body = QStringLiteral("c%1").arg(i);
            consoleSent << body;
            QTimer::singleShot(delay++, &form, [&form, body] {
                form.TextCmdDebug->setText(body);
                QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
            });
        }
    }
    QElapsedTimer sinceStop;
    qint64 stopArrivedAfter = -1;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body == "s" && stopArrivedAfter < 0 && sinceStop.isValid())
            stopArrivedAfter = sinceStop.elapsed();
    });
    QTimer::singleShot(delay + 5, &form, [&] {
        sinceStop.start();
        switch (ending) {
        case Ending::DrivePadStop:
            QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
            break;
        case Ending::RunStop:
            QTest::mouseClick(form.QuitButton, Qt::LeftButton);
            break;
        case Ending::Shutdown:
            form.requestShutdown();
            break;
        }
    });

    QVERIFY(waitUntil([&] { return stopArrivedAfter >= 0; }, 60000));
    QVERIFY2(
        stopArrivedAfter <= kExchangeTimeoutMs + kSchedulingSlackMs,
        qPrintable(
            QStringLiteral("\"s\" reached the robot %1 ms after the stop").arg(stopArrivedAfter)));
    // Every caller is told, whether its command went out, was replaced or was dropped.
    QVERIFY(rig.waitOperatorCommands(10000));
    QVERIFY(waitUntil([&] { return form.exchange().waitDepth() == 0; }, 10000));

    // At most the Go that was on the line when the queue filled went out before the stop
    // (none if a scan command was on the line then); no drive command after it.
    const QList<QByteArray> sent = rig.commandsSince(mark);
    const qsizetype stop = sent.indexOf("s");
    QVERIFY(stop >= 0);
    QVERIFY2(std::count_if(sent.begin(), sent.begin() + stop, isDrive) <= 1,
             sent.join(' ').constData());
    QVERIFY2(std::none_of(sent.begin() + stop, sent.end(), isDrive), sent.join(' ').constData());
    if (ending == Ending::DrivePadStop) // nothing else on the line: the first Go went out
        QCOMPARE(sent.first(), QByteArray("=10,10"));

    if (ending == Ending::DrivePadStop) {
        // The console commands follow the stop, every one of them, in the order typed.
        QList<QByteArray> afterStop = sent.mid(stop + 1);
        QCOMPARE(afterStop, bytesOf(consoleSent));
        QVERIFY(form.exchange().connected());
        // The run's own end is not under test here: the robot answers it at once.
        rig.peer.setResponder(&ConsoleRig::robotReply);
        rig.peer.setReplyDelay(0);
        form.TextRate->setText(QStringLiteral("100"));
        QVERIFY(rig.stopAndWaitIdle());
    } else {
        // The closing sequence went next; commands still queued behind it were not sent on
        // a link that no longer exists.
        QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
        QCOMPARE(sent.mid(stop).join(' '), QByteArray("s .rT=3 .r+=2"));
        QVERIFY(!form.exchange().connected());
        QVERIFY(rig.peer.waitForHangUps(1));
    }
    if (ending == Ending::Shutdown)
        QVERIFY(waitUntil([&] { return !form.isVisible(); }));
}

void TestStopPriority::stopBehindALongConsoleCommand_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("sent");
    QTest::newRow("5,700 characters") << 5700 << true;
    QTest::newRow("300 KB, refused") << 300000 << false;
}

// A robot on a real line (11,520 bytes/s) that answers nothing; a long console command has
// just gone when the operator presses the drive pad's "Stop".
void TestStopPriority::stopBehindALongConsoleCommand() {
    QFETCH(int, length);
    QFETCH(bool, sent);
    ConsoleRig rig;
    rig.peer.setReading(PtyPeer::Reading::AtLineRate);
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    const int mark = int(rig.peer.commands().size());

    QElapsedTimer sinceStop;
    qint64 stopArrivedAfter = -1;
    connect(&rig.peer, &PtyPeer::commandReceived, &form, [&](const QByteArray &body) {
        if (body == "s" && stopArrivedAfter < 0)
            stopArrivedAfter = sinceStop.elapsed();
    });
    form.TextCmdDebug->setText(QString(length, QLatin1Char('c')));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QTimer::singleShot(20, &form, [&] {
        sinceStop.start();
        QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    });
    QVERIFY(waitUntil([&] { return stopArrivedAfter >= 0; }, 40000));
    qInfo("\"s\" reached the robot %lld ms after Stop", stopArrivedAfter);
    QVERIFY2(stopArrivedAfter <= kExchangeTimeoutMs + kSchedulingSlackMs,
             qPrintable(QString::number(stopArrivedAfter)));
    QVERIFY(rig.waitOperatorCommands());
    // The stop arrived as a frame of its own, after the whole command or instead of it.
    const QList<QByteArray> expected =
        sent ? QList<QByteArray>{QByteArray(length, 'c'), "s"} : QList<QByteArray>{"s"};
    QCOMPARE(rig.commandsSince(mark), expected);
    QVERIFY(form.exchange().connected());
}

QTEST_MAIN(TestStopPriority)
#include "test_stop_priority.moc"
