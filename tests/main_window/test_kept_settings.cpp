/*
 * Carries settings from one set of windows to the next through a file and compares what comes
 * back. Two tests stay in this process: a KeptSettings is tied to a ConsoleRig's form and to a
 * file in a temporary folder, load() is called first, and in the round trip save() writes what a
 * second rig then loads. The last test starts the built executable instead and judges it by the
 * settings file, its standard error and its exit. Calls that return a string report a problem in
 * it, so an empty one means success.
 */
#include "console_rig.h"
#include "kept_settings.h"
#include "steering_link.h"
#include "steering_window.h"
#include "window_arranger.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// What is kept between runs, through the windows: the additions' settings and the places of
// windows always; the described boxes' start values only with "Remember settings" ticked,
// so that unticked the program starts with its own; a place off today's screen comes back
// onto it; --no-settings reads and writes nothing.
class TestKeptSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void keptBetweenRuns_data();
    void keptBetweenRuns();
    void placeOffTheScreenComesBack();
    void programReadsAndWritesOnlyWithout_noSettings();

private:
    // A member, so that the folder named in the environment lasts through all the tests;
    // QTemporaryDir deletes it when the test object goes.
    QTemporaryDir config_;
};

void TestKeptSettings::initTestCase() {
    QLocale::setDefault(QLocale::c());
    // Rigs come and go inside one test process; by Qt's default the last window closing would ask
    // the whole application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit()); // nothing of the user's
}

void TestKeptSettings::keptBetweenRuns_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("Remember settings off") << false;
    QTest::newRow("Remember settings on") << true;
}

// Two rigs stand for two runs. The first is destroyed at the end of its block, so the second form
// has no living widgets to take values from and depends on the file.
void TestKeptSettings::keptBetweenRuns() {
    QFETCH(bool, remember);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot-compass.conf"));
    QPoint steeringAt;
    {
        ConsoleRig rig;
        Form1 &form = *rig.form;
        // Declared after the rig and so destroyed before it, while the form it was given still
        // exists.
        KeptSettings kept(form, path);
        // The file does not exist yet, and that must not count as an error.
        QVERIFY(kept.load().isEmpty());
        QVERIFY(!kept.rememberAction()->isChecked()); // off unless ticked
        // The values set from here on differ from the start values checked further down, so one
        // that was not restored cannot pass by chance.
        form.Module1Port->setText(QStringLiteral("3"));
        form.TextRate->setText(QStringLiteral("50"));
        form.session().setSpeeds(12, 6);
        form.run().offsets().write(QStringLiteral("-40"), QStringLiteral("25"));
        form.steering().showWindow();
        SteeringWindow *steering = form.steering().window();
        QVERIFY(QTest::qWaitForWindowExposed(steering));
        steering->TextDeclination->setText(QStringLiteral("5.5"));
        steering->TextSide->setText(QStringLiteral("4"));
        steering->ComboCorners->setCurrentIndex(1);
        // Moved by hand.
        steeringAt = steering->frameGeometry().topLeft() + QPoint(7, 9);
        // For a top-level window move() places the frame, so the target is reckoned from
        // frameGeometry(): a frame at (100, 50) goes to (107, 59).
        steering->move(steeringAt);
        // The window system may carry out the move later; saving before it has would keep the old
        // place.
        QTRY_COMPARE(steering->frameGeometry().topLeft(), steeringAt);
        kept.rememberAction()->setChecked(remember);
        kept.setBrokerName(QStringLiteral("left-bot"));
        QVERIFY(kept.save().isEmpty());
    }
    QVERIFY(QFile::exists(path));

    ConsoleRig rig;
    Form1 &form = *rig.form;
    KeptSettings kept(form, path);
    QVERIFY(kept.load().isEmpty());
    QCOMPARE(kept.rememberAction()->isChecked(), remember);
    QCOMPARE(kept.brokerName(), QStringLiteral("left-bot"));
    if (remember) {
        QCOMPARE(form.Module1Port->text(), QStringLiteral("3"));
        QCOMPARE(form.TextRate->text(), QStringLiteral("50"));
        // QCOMPARE wants both sides of one type: move is a double, turn a float.
        QCOMPARE(form.session().speeds().move, 12.0);
        QCOMPARE(form.session().speeds().turn, 6.0f);
        QCOMPARE(form.compass()->TextAtx->text(), QStringLiteral("-40"));
        QCOMPARE(form.compass()->TextAty->text(), QStringLiteral("25"));
    } else {
        // The program's own start values.
        QCOMPARE(form.Module1Port->text(), QString());
        QCOMPARE(form.TextRate->text(), QStringLiteral("100"));
        QCOMPARE(form.TimerScan.interval(), 100);
        QCOMPARE(form.session().speeds().move, 10.0);
        QCOMPARE(form.session().speeds().turn, 4.0f);
        QCOMPARE(form.compass()->TextAtx->text(), QStringLiteral("0"));
        QCOMPARE(form.compass()->TextAty->text(), QStringLiteral("0"));
    }
    // The additions' own settings and the moved window's place, either way.
    form.steering().showWindow();
    SteeringWindow *steering = form.steering().window();
    QVERIFY(QTest::qWaitForWindowExposed(steering));
    QCOMPARE(steering->TextDeclination->text(), QStringLiteral("5.5"));
    // The text in the box is not enough: the restored declination must also have reached the
    // control that reckons with it.
    QCOMPARE(form.steering().control().declination(), 5.5);
    QCOMPARE(steering->TextSide->text(), QStringLiteral("4"));
    QCOMPARE(steering->ComboCorners->currentIndex(), 1);
    QTRY_COMPARE(steering->frameGeometry().topLeft(), steeringAt);
}

// The stored place must lie outside the screen the test runs on; on one large enough to hold it
// the check would pass without anything being moved.
void TestKeptSettings::placeOffTheScreenComesBack() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot-compass.conf"));
    {
        // The block matters: QSettings writes the file out at the latest in its destructor, before
        // load() reads it.
        QSettings file(path, QSettings::IniFormat);
        // Marks the file as the program's own; the one written without it in the next test is
        // turned away.
        file.setValue(QStringLiteral("format"), QLatin1String(SettingsFile::kFormat));
        // Where a second screen was yesterday.
        file.setValue(QStringLiteral("windows/Form1"), QRect(3000, 2000, 704, 153));
    }
    ConsoleRig rig;
    Form1 &form = *rig.form;
    KeptSettings kept(form, path);
    QVERIFY(kept.load().isEmpty());
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect available = form.screen()->availableGeometry();
    QTRY_VERIFY2(available.contains(form.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2").arg(form.x()).arg(form.y())));
}

void TestKeptSettings::programReadsAndWritesOnlyWithout_noSettings() {
    QTemporaryDir home;
    const QString conf = home.filePath(QStringLiteral("robot-compass/robot-compass.conf"));
    // True when the program started, ended by itself within the time and returned 0. On an early
    // false, err keeps its former text.
    const auto run = [&](const QStringList &arguments, QString *err) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
        if (!program.waitForStarted())
            return false;
        QTest::qWait(1500);
        program.terminate(); // SIGTERM: closes as the window's close does
        // A program that hangs fails the run, and QProcess kills it when it is destroyed on
        // return.
        if (!program.waitForFinished(10000))
            return false;
        *err = QString::fromLocal8Bit(program.readAllStandardError());
        // A process that dies of the signal is reported as a crash, so NormalExit also shows that
        // SIGTERM was handled.
        return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    };
    QString err;
    // Runs first, while no file exists, so that finding none afterwards proves nothing was
    // written; the next run then creates it.
    QVERIFY(run({QStringLiteral("--no-settings")}, &err));
    QVERIFY2(!QFile::exists(conf), qPrintable(err));
    QVERIFY(run({}, &err));
    QVERIFY2(QFile::exists(conf), qPrintable(err));

    // A foreign file: one line says why, and the program starts as on a first run.
    QVERIFY(QFile::remove(conf));
    {
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[start]\nremember=true\nport=7\n");
    }
    QVERIFY(run({}, &err));
    QVERIFY2(err.contains(QStringLiteral("robot-compass: settings in %1 ignored: not this "
                                         "program's")
                              .arg(conf)),
             qPrintable(err));
    // With --no-settings it is not even read.
    QFile::remove(conf);
    {
        QFile file(conf);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[start]\nremember=true\n");
    }
    QVERIFY(run({QStringLiteral("--no-settings")}, &err));
    QVERIFY2(!err.contains(QLatin1String("settings")), qPrintable(err));
    QFile file(conf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The same bytes as before: the run at its end did not write its own settings over the file
    // either.
    QCOMPARE(file.readAll(), QByteArray("[start]\nremember=true\n"));
}

QTEST_MAIN(TestKeptSettings)
#include "test_kept_settings.moc"
