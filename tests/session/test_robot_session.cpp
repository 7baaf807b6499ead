// The robot session without a window: the port it names, the speeds and their limits, when
// driving is allowed, who drives, and the steering driving through the same path, over an
// in-process serial line.
#include "fake_robot_line.h"
#include "robot_session.h"

#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <memory>

namespace {

const QByteArray kReading = "<i:01 2C FF 38 00 64>";

// Stands in for the window's inputs with a constant answer, so a session can scan without any
// widgets.
struct FixedInputs : ScanInputs {
    bool showRaw() const override { return false; }
};

} // namespace

// Needed to carry these enums in a QVariant: Button as a test data column, DriveSource as a signal
// argument read back from a spy.
Q_DECLARE_METATYPE(DriveCommands::Button)
Q_DECLARE_METATYPE(DriveSource)

class TestRobotSession : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each test and each data row, so speeds, driver and
    // log never carry over from one to the next.
    void init();
    void cleanup();

    void portTextNamesTheDevice_data();
    void portTextNamesTheDevice();
    void drivingNeedsAnOpenLink();
    void padSendsAtTheSessionsSpeeds_data();
    void padSendsAtTheSessionsSpeeds();
    void whoDrivesFollowsTheCommands();
    void remoteDrivingDoesNotLockItselfOut();
    void steeringDrivesThroughTheSession();
    void padEndsAnAutomaticMode();
    void calibrationInUseFollowsTheRun();

private:
    // Starts a run on port 1 and waits until the steering has had its first reading.
    bool startRun() {
        session->setPortText(QStringLiteral("1"));
        session->start();
        // The link must be open by the time start() returns, so this is checked without waiting.
        // The heading needs a scan to complete, hence the wait of up to 5 s.
        return session->drivingAllowed() &&
               QTest::qWaitFor([&] { return session->steering().heading().has_value(); }, 5000);
    }
    // The frames the robot heard after the first `from`, the scans' left out.
    QStringList operatorFramesFrom(int from) const { return line->operatorFramesFrom(from); }
    int frameCount() const { return line->frameCount(); }

    // The session is built on the line and the inputs, so it is declared after both and is
    // destroyed before them.
    std::unique_ptr<FakeRobotLine> line;
    FixedInputs inputs;
    std::unique_ptr<RobotSession> session;
};

void TestRobotSession::init() {
    line = std::make_unique<FakeRobotLine>(kReading);
    session = std::make_unique<RobotSession>(line->port, line->ports, inputs);
}

void TestRobotSession::cleanup() {
    // The session goes first because it was given the line's port, which has to outlive it.
    session.reset();
    line.reset();
}

void TestRobotSession::portTextNamesTheDevice_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("named");
    QTest::newRow("a mapped number") << "1" << true;
    QTest::newRow("no number") << "abc" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRobotSession::portTextNamesTheDevice() {
    QFETCH(QString, text);
    QFETCH(bool, named);
    session->setPortText(text);
    // Text that names no port must leave both the device empty and the number unset, rather than
    // keep an earlier choice.
    QCOMPARE(session->device(), named ? line->device : QString());
    QCOMPARE(session->portNumber().has_value(), named);
}

void TestRobotSession::drivingNeedsAnOpenLink() {
    QSignalSpy allowed(session.get(), &RobotSession::drivingAllowedChanged);
    QVERIFY(!session->drivingAllowed());
    // A refused command returns false and must also write nothing, which the empty frame list
    // confirms.
    QVERIFY(!session->drive(DriveSource::Remote, "remote", "=5,5", false));
    QCOMPARE(line->port.writtenFrames(), QStringList());

    QVERIFY(startRun());
    QCOMPARE(allowed.count(), 1);
    QVERIFY(allowed.first().first().toBool());
    // Frames are counted from here, so the greeting and settings sent at the start of the run are
    // left out.
    const int mark = frameCount();
    QVERIFY(session->drive(DriveSource::Remote, "remote", "=5,5", false));
    QVERIFY(QTest::qWaitFor([&] { return operatorFramesFrom(mark).contains("[=5,5]"); }, 2000));

    session->stop();
    // stop() only asks for the end of the run; the link closes later from the event loop, so the
    // state has to be awaited.
    QVERIFY(QTest::qWaitFor([&] { return session->run().state() == RunControl::State::Idle; }));
    QVERIFY(!session->drivingAllowed());
    QCOMPARE(allowed.count(), 2);
    const int closed = frameCount();
    QVERIFY(!session->drive(DriveSource::Pad, "Go", "=10,10", false));
    // Gives a wrongly queued command time to reach the line before the frames are counted again.
    QTest::qWait(50);
    QCOMPARE(frameCount(), closed);
}

void TestRobotSession::padSendsAtTheSessionsSpeeds_data() {
    QTest::addColumn<double>("move");
    QTest::addColumn<float>("turn");
    QTest::addColumn<DriveCommands::Button>("button");
    QTest::addColumn<QString>("frame");
    using B = DriveCommands::Button;
    // The f suffix matters, as Qt Test checks each value's type against its column. Go and Back
    // use the move speed for both wheels, while Left and Right use the turn speed with opposite
    // signs: a turn speed of 4 gives =-4,4 for Left.
    QTest::newRow("Go at the start speed") << 10.0 << 4.0f << B::Go << "[=10,10]";
    QTest::newRow("Left at the start speed") << 10.0 << 4.0f << B::Left << "[=-4,4]";
    QTest::newRow("Back at the top speed") << 25.0 << 10.0f << B::Back << "[=-25,-25]";
    QTest::newRow("Right at the top speed") << 25.0 << 10.0f << B::Right << "[=10,-10]";
    QTest::newRow("Stop") << 25.0 << 10.0f << B::Stop << "[s]";
}

void TestRobotSession::padSendsAtTheSessionsSpeeds() {
    QFETCH(double, move);
    QFETCH(float, turn);
    QFETCH(DriveCommands::Button, button);
    QFETCH(QString, frame);
    session->setSpeeds(move, turn);
    const steering::DriveLimits limits = session->driveLimits();
    QCOMPARE(limits.moveSpeed, int(move));
    QCOMPARE(limits.turnSpeed, int(turn));
    QCOMPARE(limits.maxMove, RobotSession::kMaxMoveSpeed);
    QCOMPARE(limits.maxTurn, RobotSession::kMaxTurnSpeed);

    QVERIFY(startRun());
    const int mark = frameCount();
    session->drivePad(button, QStringLiteral("pad"));
    QVERIFY(QTest::qWaitFor([&] { return operatorFramesFrom(mark).contains(frame); }, 2000));
    // The wait above only shows that the frame arrived; this comparison shows that one press sends
    // exactly one operator frame.
    QCOMPARE(operatorFramesFrom(mark), QStringList{frame});
    const ConsoleLog &log = session->consoleLog();
    // New log rows go at the end, so the last one belongs to this press and carries the label
    // given to drivePad().
    QCOMPARE(log.entry(log.rowCount() - 1).source, QStringLiteral("pad"));
}

void TestRobotSession::whoDrivesFollowsTheCommands() {
    QVERIFY(startRun());
    QSignalSpy drivers(session.get(), &RobotSession::driverChanged);
    QCOMPARE(session->driver(), DriveSource::None);
    session->drivePad(DriveCommands::Button::Go, QStringLiteral("Go"));
    QCOMPARE(session->driver(), DriveSource::Pad);
    session->drive(DriveSource::Remote, "remote", "=3,3", false);
    QCOMPARE(session->driver(), DriveSource::Remote);
    session->drive(DriveSource::Remote, "remote", "s", true);
    QCOMPARE(session->driver(), DriveSource::None);
    session->drive(DriveSource::Gamepad, "pad", "=3,3", false);
    // One signal for each change: to Pad, to Remote, to None on the stop, and to Gamepad.
    QCOMPARE(drivers.count(), 4);

    // The link closing leaves nobody driving.
    session->stop();
    QVERIFY(QTest::qWaitFor([&] { return session->run().state() == RunControl::State::Idle; }));
    QCOMPARE(session->driver(), DriveSource::None);
    QCOMPARE(qvariant_cast<DriveSource>(drivers.last().first()), DriveSource::None);
}

void TestRobotSession::remoteDrivingDoesNotLockItselfOut() {
    QVERIFY(startRun());
    QSignalSpy taken(session.get(), &RobotSession::localDriveTaken);
    session->drive(DriveSource::Remote, "remote", "=3,3", false);
    QCOMPARE(taken.count(), 0);
    session->drivePad(DriveCommands::Button::Stop, QStringLiteral("Stop"));
    // Only the drive from the pad counts as local, and even a Stop takes the driving over from the
    // remote.
    QCOMPARE(taken.count(), 1);
}

void TestRobotSession::steeringDrivesThroughTheSession() {
    QVERIFY(startRun());
    const int mark = frameCount();
    QSignalSpy taken(session.get(), &RobotSession::localDriveTaken);
    QString why;
    // The fixed reading never moves: the turn starts and drives at the session's turn speed
    // at most, labelled as the steering's in the log.
    QVERIFY2(session->steering().turnBy(90, &why), qPrintable(why));
    // turnBy() only starts the turn; the steering becomes the driver once it has sent a command of
    // its own, so this is awaited.
    QVERIFY(QTest::qWaitFor([&] { return session->driver() == DriveSource::Steering; }, 3000));
    QVERIFY(taken.count() >= 1);
    const QStringList frames = operatorFramesFrom(mark);
    QVERIFY(!frames.isEmpty());
    for (const QString &frame : frames) {
        if (frame == "[s]")
            continue;
        // Cuts the leading "[=" and the closing "]": "[=-4,4]" has 7 characters, so 4 are taken
        // from position 2, giving "-4,4".
        const QStringList wheels = frame.mid(2, frame.size() - 3).split(',');
        QCOMPARE(wheels.size(), 2);
        // 4 is the turn speed a new session starts with, and this test leaves it unchanged. Slower
        // commands are allowed, so only the size is limited, in either direction.
        QVERIFY2(std::abs(wheels[0].toInt()) <= 4 && std::abs(wheels[1].toInt()) <= 4,
                 qPrintable(frame));
    }
    const ConsoleLog &log = session->consoleLog();
    QCOMPARE(log.entry(log.rowCount() - 1).source, QStringLiteral("steering"));
    session->stop();
}

void TestRobotSession::padEndsAnAutomaticMode() {
    QVERIFY(startRun());
    QVERIFY(session->steering().turnBy(90));
    QVERIFY(session->steering().supervisor().active());
    const int mark = frameCount();
    session->drivePad(DriveCommands::Button::Left, QStringLiteral("Left"));
    // Checked without waiting: the mode must be over by the time drivePad() returns, or the
    // steering could send another command after the operator's.
    QVERIFY(!session->steering().supervisor().active());
    QVERIFY(QTest::qWaitFor([&] { return operatorFramesFrom(mark).contains("[=-4,4]"); }, 2000));
    // The mode's own stop went first.
    QCOMPARE(operatorFramesFrom(mark).first(), QStringLiteral("[s]"));
    QCOMPARE(session->driver(), DriveSource::Pad);
}

QTEST_MAIN(TestRobotSession)
#include "test_robot_session.moc"

void TestRobotSession::calibrationInUseFollowsTheRun() {
    // The calibration in use is the session's: the run's readings join its samples, its
    // soft iron bends the scan's bearing, and what the steering learns is kept with it.
    CalibrationInUse &calibration = session->calibration();
    // Watches from before the run, so the single change counted further down also shows that
    // readings joining the samples do not emit this signal.
    QSignalSpy changed(&calibration, &CalibrationInUse::changed);
    QVERIFY(startRun());
    QVERIFY(QTest::qWaitFor([&] { return !calibration.points().empty(); }, 2000));
    QCOMPARE(calibration.device(), line->device);

    // Taken while no soft iron has been set, as the bearing to compare with.
    const float plainBearing = session->store().vecAngle;
    // Stretches one axis threefold, which turns a bearing that lies off the axes. The stored
    // bearing changes only with a later scan, so the test waits for it.
    calibration.setSoftIron(calib::Matrix2{1, 0, 0, 3});
    QCOMPARE(changed.count(), 1);
    QVERIFY(QTest::qWaitFor([&] { return std::abs(session->store().vecAngle - plainBearing) > 1; },
                            2000));

    calib::LearnedRobot learned;
    learned.ratePerUnit = 4.5;
    // What is learned has to pass both ways: set on the steering it appears in the calibration,
    // and cleared in the calibration it disappears from the steering.
    session->steering().setLearned(learned);
    QVERIFY(calibration.learned().has_value());
    QCOMPARE(calibration.learned()->ratePerUnit, 4.5);
    calibration.setLearned(std::nullopt);
    QVERIFY(!session->steering().learned().has_value());
    session->stop();
}
