#include "cpu_time.h"
#include "e2e_rig.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {
const QList<QByteArray> kTestSettings = {"[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"};
} // namespace

// The robot's adapter is unplugged during a run and plugged in again: robot-sim ends, and a
// new one comes up behind the same --link path, as a udev name comes back with the device.
class TestE2eReconnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runResumesAfterReplug_data();
    void runResumesAfterReplug();
    void commandLineDecidesReconnect_data();
    void commandLineDecidesReconnect();
};

void TestE2eReconnect::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eReconnect::runResumesAfterReplug_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<bool>("killed"); // SIGKILL leaves the link behind, dangling
    QTest::addColumn<QList<QByteArray>>("opening");
    QTest::addColumn<QList<QByteArray>>("closing");

    QTest::newRow("normal, robot-sim ended")
        << QStringList() << false << QList<QByteArray>{"[t]", "[.rT=3]", "[.r+=5]"}
        << QList<QByteArray>{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("test mode, robot-sim killed")
        << QStringList{"--test-mode"} << true << QList<QByteArray>{"[t]"} + kTestSettings
        << QList<QByteArray>{"[s]"} + kTestSettings;
}

void TestE2eReconnect::runResumesAfterReplug() {
    QFETCH(QStringList, simOptions);
    QFETCH(bool, killed);
    QFETCH(QList<QByteArray>, opening);
    QFETCH(QList<QByteArray>, closing);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    const QStringList options = simOptions + QStringList{QStringLiteral("--link"), link};
    SimRobot second; // outlives the window
    E2eRig rig;
    QVERIFY(rig.launch(options, link));
    SimRobot &first = rig.sim;
    Form1 &form = *rig.form;
    rig.start();
    QVERIFY(waitUntil([&] { return form.store().haveReading; }, 3000));

    // Unplugged while turning.
    QTest::mouseClick(form.ButtonLeft, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return first.commands().contains("[=-4,4]"); }, 3000));
    if (killed) {
        first.kill();
        // The link dangles now; point it where no terminal can be, because another process
        // may be handed the freed terminal's number and must not be greeted by us.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/2147483647"), link));
    } else {
        QVERIFY(first.finish());
    }
    QVERIFY(waitUntil([&] { return form.linkSession().waitingForDevice(); }, 3000));
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(!form.com1status->isChecked());
    QVERIFY(!form.ButtonLeft->isEnabled());
    const QString waiting = QStringLiteral("Waiting for %1 to come back…").arg(link);
    QVERIFY2(form.com1status->toolTip().contains(waiting), qPrintable(form.com1status->toolTip()));

    // Waiting is a timer and one open every half second: next to no CPU.
    const double cpu = cpuDuring(2000);
    QVERIFY2(cpu < 0.2, qPrintable(QStringLiteral("%1 s of CPU in 2 s of waiting").arg(cpu)));
    QVERIFY(form.linkSession().waitingForDevice());
    QCOMPARE(form.runState(), RunControl::State::Running);

    // Plugged in again: the run goes on by itself.
    QVERIFY(second.start(options).startsWith(QLatin1String("/dev/pts/")));
    QVERIFY(waitUntil([&] { return form.store().haveReading; }, 3000));
    QVERIFY(form.com1status->isChecked());
    QVERIFY(!form.linkSession().waitingForDevice());
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.ButtonLeft->isEnabled());
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isVisible());

    // Nobody drove the new robot: its heading holds over the following scans.
    const float heading = form.store().devHeading;
    const int readings = readingsRecorded(form.store());
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) >= readings + 10; }, 3000));
    QCOMPARE(form.store().devHeading, heading);

    QVERIFY(rig.stopAndWaitIdle(3000));
    QVERIFY(second.finish());
    const QList<QByteArray> commands = second.commands();
    QCOMPARE(commands.mid(0, 1 + opening.size()), QList<QByteArray>{"[s]"} + opening);
    for (const QByteArray &command : commands)
        QVERIFY2(!command.startsWith("[="), command.constData()); // no drive command repeated
    QCOMPARE(commands.mid(commands.size() - closing.size()), closing);
}

void TestE2eReconnect::commandLineDecidesReconnect_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reconnects");
    QTest::newRow("by default") << QStringList() << true;
    QTest::newRow("--no-reconnect") << QStringList{"--no-reconnect"} << false;
}

// The program itself, started with a run on the simulator's link, across an unplug.
void TestE2eReconnect::commandLineDecidesReconnect() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, reconnects);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    const QStringList options{QStringLiteral("--link"), link};
    SimRobot second;
    E2eRig rig;
    SimRobot &first = rig.sim;
    QVERIFY(first.start(options).startsWith(QLatin1String("/dev/pts/")));
    QProcess &program = rig.program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY(rig.startProgram(QStringList{"--port", "1=" + link, "--start", "1"} + arguments));
    QVERIFY(waitUntil([&] { return first.commands().contains("[[iC0?6]]"); }, 5000));
    QVERIFY(first.finish());
    runEvents(300); // the loss reaches the program

    QVERIFY(second.start(options).startsWith(QLatin1String("/dev/pts/")));
    if (reconnects) {
        QVERIFY(waitUntil([&] { return second.commands().contains("[[iC0?6]]"); }, 5000));
        QCOMPARE(second.commands().mid(0, 4),
                 QList<QByteArray>({"[s]", "[t]", "[.rT=3]", "[.r+=5]"}));
    } else {
        runEvents(1500); // three attempts' time
        QVERIFY(second.commands().isEmpty());
    }

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(second.finish());
    const QList<QByteArray> commands = second.commands();
    if (reconnects)
        QCOMPARE(commands.mid(commands.size() - 3),
                 QList<QByteArray>({"[s]", "[.rT=3]", "[.r+=2]"}));
    else
        QVERIFY(commands.isEmpty());
}

QTEST_MAIN(TestE2eReconnect)
#include "test_e2e_reconnect.moc"
