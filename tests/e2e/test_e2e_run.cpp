#include "e2e_rig.h"

#include <QApplication>

namespace {
const QList<QByteArray> kTestSettings = {"[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"};

bool isScanCommand(const QByteArray &frame) {
    return frame == "[[iC0=2]]" || frame == "[[iC0?6]]";
}

// What lies between the opening and the closing commands, if it is not scanning.
QByteArray nonScanBetween(const QList<QByteArray> &commands, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (!isScanCommand(commands[i]))
            return commands[i];
    }
    return QByteArray();
}

QByteArray joined(const QList<QByteArray> &frames) {
    return frames.join(' ');
}
} // namespace

// Whole runs, "Start" to "Stop", against the simulator, as the robot sees them.
class TestE2eRun : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runSequenceMatchesMode_data();
    void runSequenceMatchesMode();
    void silentRobotShowsEmptyDiscAndStillStops();
};

void TestE2eRun::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eRun::runSequenceMatchesMode_data() {
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QByteArray>("greetingReply");
    QTest::addColumn<QList<QByteArray>>("opening");
    QTest::addColumn<QList<QByteArray>>("closing");

    QTest::newRow("normal") << QStringList() << QByteArray("<ok robot-sim>")
                            << QList<QByteArray>{"[t]", "[.rT=3]", "[.r+=5]"}
                            << QList<QByteArray>{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("test mode") << QStringList{"--test-mode"} << QByteArray("<test robot-sim>")
                               << QList<QByteArray>{"[t]"} + kTestSettings
                               << QList<QByteArray>{"[s]"} + kTestSettings;
}

void TestE2eRun::runSequenceMatchesMode() {
    QFETCH(QStringList, simOptions);
    QFETCH(QByteArray, greetingReply);
    QFETCH(QList<QByteArray>, opening);
    QFETCH(QList<QByteArray>, closing);

    E2eRig rig;
    QVERIFY(rig.launch(simOptions));
    Form1 &form = *rig.form;
    rig.start();
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.com1status->isChecked());
    QVERIFY(!form.StartButton->isEnabled());
    QVERIFY(form.QuitButton->isEnabled());
    QVERIFY(form.compass()->isVisible());
    QVERIFY(waitUntil([&] { return readingsRecorded(rig.store()) >= 3; }, 3000));

    // "Stop" only asks; the next tick closes the link.
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QCOMPARE(form.runState(), RunControl::State::Stopping);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }, 3000));
    QVERIFY2(rig.idleMismatch().isEmpty(), qPrintable(rig.idleMismatch()));
    runEvents(100); // idle ticks must send nothing

    QVERIFY(rig.sim.finish());
    const QList<QByteArray> commands = rig.sim.commands();
    const QByteArray seen = joined(commands);
    QVERIFY2(commands.size() > opening.size() + closing.size(), seen.constData());
    QVERIFY2(commands.mid(0, opening.size()) == opening, seen.constData());
    QVERIFY2(commands.mid(commands.size() - closing.size()) == closing, seen.constData());
    QCOMPARE(nonScanBetween(commands, opening.size(), commands.size() - closing.size()),
             QByteArray());
    QVERIFY(!rig.sim.replies().isEmpty());
    QCOMPARE(rig.sim.replies().first(), greetingReply);
}

void TestE2eRun::silentRobotShowsEmptyDiscAndStillStops() {
    E2eRig rig;
    QVERIFY(rig.launch({"--silent"}));
    Form1 &form = *rig.form;
    rig.start(); // the unanswered greeting costs its time-out

    // The port opened, so the link counts as open, but no settings follow a lost greeting.
    QCOMPARE(form.runState(), RunControl::State::Running);
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonLeft->isEnabled());
    QVERIFY(waitUntil([&] { return rig.sim.commands().size() >= 1; }, 2000));
    QCOMPARE(rig.sim.commands().first(), QByteArray("[t]"));

    // Once a whole scan has gone unanswered (the next one has begun), the disc is empty.
    const auto secondScanBegun = [&] {
        const QList<QByteArray> c = rig.sim.commands();
        const qsizetype read = c.indexOf("[[iC0?6]]");
        return read >= 0 && c.indexOf("[[iC0=2]]", read) > read;
    };
    QVERIFY(waitUntil(secondScanBegun, 4000));
    QVERIFY(!rig.store().haveReading);
    QVERIFY(form.compass()->TextAngle->text().isEmpty());
    const QImage &picture = form.compass()->picture();
    const QPoint centre(picture.width() / 2, picture.height() / 2);
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx)
            QCOMPARE(QColor(picture.pixel(centre + QPoint(dx, dy))), QColor(Qt::white));
    }
    QCOMPARE(bluePixels(picture), 0);

    // The stop waits out the scan on the line, then every closing command's time-out.
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    QCOMPARE(form.runState(), RunControl::State::Stopping);
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }, 8000));
    QVERIFY2(rig.idleMismatch().isEmpty(), qPrintable(rig.idleMismatch()));
    // Idle only once the last closing setting has had its time-out.
    QCOMPARE(rig.sim.commands().last(), QByteArray("[.r+=2]"));

    QVERIFY(rig.sim.finish());
    QVERIFY(rig.sim.replies().isEmpty());
    const QList<QByteArray> commands = rig.sim.commands();
    const QList<QByteArray> closing{"[s]", "[.rT=3]", "[.r+=2]"};
    const QByteArray seen = joined(commands);
    QVERIFY2(commands.size() > 1 + closing.size(), seen.constData());
    QVERIFY2(commands.mid(commands.size() - closing.size()) == closing, seen.constData());
    QCOMPARE(nonScanBetween(commands, 1, commands.size() - closing.size()), QByteArray());
}

QTEST_MAIN(TestE2eRun)
#include "test_e2e_run.moc"
