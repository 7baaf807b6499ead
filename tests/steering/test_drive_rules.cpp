// The rules every automatic mode's drive is held to, tried on each mode in a closed loop with
// robot-sim's robot and a sensor that fails on demand.
#include "drive_watch.h"
#include "heading_hold.h"
#include "learned_robot.h"
#include "motor_test.h"
#include "robot_loop.h"
#include "sensor_fault.h"
#include "square_drive.h"
#include "steering_supervisor.h"
#include "turn_calibration.h"
#include "turn_to_heading.h"

#include <QTest>
#include <cmath>
#include <memory>

using namespace steering;
using calib::LearnedRobot;

namespace {
// The supervisor's drive orders applied to the model an exchange later; the sensor read
// through the fault, the true offset removed.
struct FaultLoop : DriveSink {
    FaultLoop(const ModelSettings &settings, const SensorFault &f) : model(settings), fault(f) {
        model.setWheels(0, 0, 0.0);
    }
    void drive(int left, int right) override {
        model.setWheels(left, right, t + RobotLoop::kExchangeSeconds);
        fault.driveCommanded(t + RobotLoop::kExchangeSeconds);
    }
    void stop() override {
        model.stop(t + RobotLoop::kExchangeSeconds);
        stoppedAt = t + RobotLoop::kExchangeSeconds; // the last one: a mode may stop on its way
    }
    double read() {
        const SensorSample raw = model.sense(t);
        const SensorSample s = fault.read(raw, model.heading(), model.settings(), t);
        if (fault.takeStarted())
            faultAt = t;
        const double dx = corrected ? model.settings().offsetX : 0;
        const double dy = corrected ? model.settings().offsetY : 0;
        field = Field{s.s2 - dx, -s.s1 - dy};
        return MotorTest::bearingOf(*field);
    }

    RobotModel model;
    SensorFault fault;
    bool corrected = true; // the true offset removed, as after a calibration
    double t = 0;
    std::optional<double> faultAt, stoppedAt;
    std::optional<Field> field;
};

ModelSettings robotNamed(const QString &name) {
    ModelSettings s = hardToSteer();
    if (name == QLatin1String("laggy")) { // a long lag and a wide dead band
        s.turnLagMs = 400;
        s.deadBand = 6;
    } else if (name == QLatin1String("motors")) {
        s.motorFieldX = 8;
    } else if (name == QLatin1String("strong motors")) { // two thirds of the field at 10
        s.motorFieldX = 20;
        s.motorFieldY = 5;
    } else if (name == QLatin1String("biased")) {
        s.leftBiasPercent = 15;
    } else if (name == QLatin1String("slow")) {
        s.turnRate = 2;
    } else if (name == QLatin1String("fast")) {
        s.turnRate = 15;
    } else if (name == QLatin1String("noisy")) {
        s.noiseSigma = 8;
    } else if (name == QLatin1String("uncorrected")) { // read without any correction
        s.softScaleX = 1.4;
        s.softScaleY = 0.7;
        s.softAngle = 75;
        s.offsetX = 150;
        s.offsetY = -120;
    }
    return s;
}

// What learning finds on the loop's robot: steering then plans from it ("learned turn",
// "learned square", "learned hold").
LearnedRobot learnedOf(const ModelSettings &m) {
    LearnedRobot l;
    l.ratePerUnit = m.turnRate;
    l.lagSeconds = m.turnLagMs / 1000;
    l.deadBand = m.deadBand;
    l.startSpeed = static_cast<int>(std::floor(m.deadBand / 2)) + 1;
    l.startSeconds = 0.1;
    l.noiseDegrees = 0.5;
    return l;
}

HoldSettings learnedHoldOf(const ModelSettings &m) {
    HoldSettings hold;
    const double time = std::max(0.25, 1.5 * m.turnLagMs / 1000);
    hold.kp = 1 / (m.turnRate * time);
    hold.ki = hold.kp / (3 * time);
    hold.ratePerUnit = m.turnRate;
    hold.lagSeconds = m.turnLagMs / 1000;
    hold.noiseDegrees = 0.5;
    return hold;
}

std::unique_ptr<AutomaticMode> modeNamed(const QString &name, FaultLoop &loop) {
    const DriveLimits limits;
    const ModelSettings &m = loop.model.settings();
    if (name == QLatin1String("learned turn"))
        return std::make_unique<TurnToHeading>(90, limits, learnedTurnSettings(learnedOf(m)));
    if (name == QLatin1String("learned square"))
        return std::make_unique<SquareDrive>(1.5, true, limits, learnedTurnSettings(learnedOf(m)),
                                             learnedHoldOf(m));
    if (name == QLatin1String("learned hold"))
        return std::make_unique<HeadingHold>(true, std::nullopt, limits, learnedHoldOf(m));
    if (name == QLatin1String("turn"))
        return std::make_unique<TurnToHeading>(90, limits);
    if (name == QLatin1String("square"))
        return std::make_unique<SquareDrive>(1.5, true, limits);
    if (name == QLatin1String("hold"))
        return std::make_unique<HeadingHold>(true, std::nullopt, limits);
    if (name == QLatin1String("calibrate"))
        return std::make_unique<TurnCalibration>(limits, CalibrationTurnSettings{},
                                                 [] { return calib::Report{}; });
    if (name == QLatin1String("motor test"))
        return std::make_unique<MotorTest>(limits, [&loop] { return loop.field; });
    return nullptr;
}
} // namespace

class TestDriveRules : public QObject {
    Q_OBJECT
private slots:
    void everyModeEndsOnAFault_data();
    void everyModeEndsOnAFault();
    void theRulesScaleWithTheRobot();
};

void TestDriveRules::everyModeEndsOnAFault_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("robot");
    QTest::addColumn<QString>("fault"); // none, a sensor fault, or "pause": no reading for 2 s
    QTest::addColumn<double>("after");  // seconds after the first drive command
    QTest::addColumn<QString>("says");  // in the stop's words; empty: no stop by a rule
    QTest::addColumn<double>("within"); // seconds from the fault to "s"

    // Each mode on the robots it must not be stopped on.
    QTest::newRow("turn, no fault") << "turn"
                                    << "hard"
                                    << "none" << 0.0 << "" << 0.0;
    QTest::newRow("turn, laggy robot") << "turn"
                                       << "laggy"
                                       << "none" << 0.0 << "" << 0.0;
    QTest::newRow("turn, slow robot") << "turn"
                                      << "slow"
                                      << "none" << 0.0 << "" << 0.0;
    QTest::newRow("turn, fast robot") << "turn"
                                      << "fast"
                                      << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, noisy sensor") << "square"
                                          << "noisy"
                                          << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, laggy robot") << "square"
                                         << "laggy"
                                         << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, fast robot") << "square"
                                        << "fast"
                                        << "none" << 0.0 << "" << 0.0;
    QTest::newRow("turn, fast robot, Rate 250") << "turn"
                                                << "fast@250"
                                                << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, jumping, Rate 20") << "square"
                                              << "hard@20"
                                              << "jumping" << 0.5 << "jump" << 0.5;
    QTest::newRow("turn, frozen, Rate 250") << "turn"
                                            << "hard@250"
                                            << "frozen" << 0.8 << "stuck" << 1.6;
    QTest::newRow("square, no fault") << "square"
                                      << "hard"
                                      << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, biased wheels") << "square"
                                           << "biased"
                                           << "none" << 0.0 << "" << 0.0;
    QTest::newRow("square, the motors' field") << "square"
                                               << "motors"
                                               << "none" << 0.0 << "" << 0.0;
    QTest::newRow("hold, biased wheels") << "hold"
                                         << "biased"
                                         << "none" << 0.0 << "" << 0.0;
    QTest::newRow("calibrate, no fault") << "calibrate"
                                         << "hard"
                                         << "none" << 0.0 << "" << 0.0;
    // Nothing corrected yet, a large offset and soft iron: the bearing swings fast where the
    // field's ring passes near the centre.
    QTest::newRow("calibrate, uncorrected") << "calibrate"
                                            << "uncorrected"
                                            << "none" << 0.0 << "" << 0.0;
    QTest::newRow("calibrate, uncorrected, frozen") << "calibrate"
                                                    << "uncorrected"
                                                    << "frozen" << 2.0 << "stuck" << 2.0;
    QTest::newRow("calibrate, uncorrected, jumping") << "calibrate"
                                                     << "uncorrected"
                                                     << "jumping" << 2.0 << "jump" << 1.5;
    QTest::newRow("motor test, the motors' field") << "motor test"
                                                   << "motors"
                                                   << "none" << 0.0 << "" << 0.0;
    QTest::newRow("motor test, a strong motors' field") << "motor test"
                                                        << "strong motors"
                                                        << "none" << 0.0 << "" << 0.0;

    // A frozen compass: the wheels turn and the reading does not change.
    QTest::newRow("turn, frozen") << "turn"
                                  << "hard"
                                  << "frozen" << 0.8 << "stuck" << 1.4;
    QTest::newRow("square's corner, frozen") << "square"
                                             << "hard"
                                             << "frozen" << 1.9 << "stuck" << 1.4;
    QTest::newRow("calibrate, frozen") << "calibrate"
                                       << "hard"
                                       << "frozen" << 1.5 << "stuck" << 2.0;
    // Readings that jump further than the robot can turn.
    QTest::newRow("turn, jumping") << "turn"
                                   << "hard"
                                   << "jumping" << 0.8 << "jump" << 0.5;
    QTest::newRow("square, jumping") << "square"
                                     << "hard"
                                     << "jumping" << 0.5 << "jump" << 0.5;
    QTest::newRow("hold, jumping") << "hold"
                                   << "hard"
                                   << "jumping" << 0.5 << "jump" << 0.5;
    // Calibrating, the bearing is not corrected yet: only far larger jumps count.
    QTest::newRow("calibrate, jumping") << "calibrate"
                                        << "hard"
                                        << "jumping" << 1.0 << "jump" << 1.5;
    QTest::newRow("motor test, jumping") << "motor test"
                                         << "hard"
                                         << "jumping" << 1.0 << "jump" << 0.5;
    // A bearing that runs against the turn commanded.
    QTest::newRow("turn, wrong way") << "turn"
                                     << "hard"
                                     << "wrong-way" << 0.5 << "wrong way" << 2.0;
    QTest::newRow("square's side, wrong way") << "square"
                                              << "hard"
                                              << "wrong-way" << 0.5 << "wrong way" << 2.5;
    QTest::newRow("square's corner, wrong way") << "square"
                                                << "hard"
                                                << "wrong-way" << 1.9 << "wrong way" << 2.0;
    // The program held up (SIGTSTP, a stalled event loop) while the robot drives on.
    QTest::newRow("turn, paused") << "turn"
                                  << "hard"
                                  << "pause" << 0.5 << "no reading" << 0.01;
    QTest::newRow("square's side, paused") << "square"
                                           << "hard"
                                           << "pause" << 0.5 << "no reading" << 0.01;
    QTest::newRow("hold, paused") << "hold"
                                  << "hard"
                                  << "pause" << 0.5 << "no reading" << 0.01;
    QTest::newRow("motor test, paused") << "motor test"
                                        << "hard"
                                        << "pause" << 2.0 << "no reading" << 0.01;

    // Steering from what was learned: the same rules, and no stop by one on a sound robot.
    for (const char *robot : {"hard", "laggy", "fast", "fast@250", "hard@20", "biased"})
        for (const char *mode : {"learned turn", "learned square", "learned hold"})
            QTest::addRow("%s, %s, no fault", mode, robot)
                << mode << robot << "none" << 0.0 << "" << 0.0;
    // Frozen in the turn, or in the square's first corner (its side is 1.5 s; learned, the
    // robot rests before the corner).
    QTest::newRow("learned turn, frozen") << "learned turn"
                                          << "hard"
                                          << "frozen" << 0.8 << "stuck" << 1.4;
    QTest::newRow("learned square's corner, frozen") << "learned square"
                                                     << "hard"
                                                     << "frozen" << 1.9 << "stuck" << 1.4;
    // The wrong way in the turn, or in the square's first corner (after the side of 1.5 s
    // and the rest before the corner).
    QTest::newRow("learned turn, wrong way") << "learned turn"
                                             << "hard"
                                             << "wrong-way" << 0.5 << "wrong way" << 2.0;
    QTest::newRow("learned square's corner, wrong way") << "learned square"
                                                        << "hard"
                                                        << "wrong-way" << 2.3 << "wrong way" << 2.0;
    for (const char *mode : {"learned turn", "learned square", "learned hold"}) {
        QTest::addRow("%s, jumping", mode) << mode << "hard"
                                           << "jumping" << 0.5 << "jump" << 0.5;
        QTest::addRow("%s, paused", mode) << mode << "hard"
                                          << "pause" << 0.5 << "no reading" << 0.01;
    }
}

void TestDriveRules::everyModeEndsOnAFault() {
    QFETCH(QString, mode);
    QFETCH(QString, robot);
    QFETCH(QString, fault);
    QFETCH(double, after);
    QFETCH(QString, says);
    QFETCH(double, within);
    const bool pause = fault == QLatin1String("pause");
    SensorFault sensor;
    if (!pause && fault != QLatin1String("none"))
        sensor = *SensorFault::parse(QStringLiteral("%1,%2").arg(fault).arg(after));
    // "NAME@MS": that robot scanned every MS milliseconds ("Rate"), 100 unless told.
    const QStringList robotAndRate = robot.split(QLatin1Char('@'));
    FaultLoop loop(robotNamed(robotAndRate[0]), sensor);
    loop.corrected = robot != QLatin1String("uncorrected");
    SteeringSupervisor supervisor(loop, [] { return true; });
    QVERIFY(supervisor.start(modeNamed(mode, loop)));
    const double scan = robotAndRate.value(1, QStringLiteral("100")).toDouble() / 1000;
    std::optional<double> firstDrive;
    bool paused = false;
    while (loop.t < 25 && supervisor.active()) {
        if (!firstDrive && supervisor.sentOrder() != DriveOrder{})
            firstDrive = loop.t;
        if (pause && !paused && firstDrive && loop.t - *firstDrive >= after) {
            paused = true;
            loop.t += 2.0; // the robot drives on, unseen
            loop.faultAt = loop.t;
        }
        supervisor.reading(loop.read(), loop.t);
        loop.t += scan;
    }
    if (says.isEmpty()) {
        QVERIFY2(!supervisor.stateText().startsWith(QLatin1String("stopped")),
                 qPrintable(supervisor.stateText()));
        return;
    }
    QVERIFY(loop.faultAt);
    QVERIFY2(!supervisor.active(), qPrintable(supervisor.stateText()));
    QVERIFY2(supervisor.stateText().contains(says), qPrintable(supervisor.stateText()));
    QVERIFY(loop.stoppedAt);
    const double took = *loop.stoppedAt - *loop.faultAt;
    qInfo("%s: \"s\" %.2f s after the fault",
          qPrintable(QString::fromUtf8(QTest::currentDataTag())), took);
    QVERIFY2(took <= within, qPrintable(QString::number(took)));
}

void TestDriveRules::theRulesScaleWithTheRobot() {
    // A robot measured slower and laggier gets longer before its bearing counts as stuck;
    // the jump allowed grows with the time between readings and with the turn ordered.
    DriveWatch watch;
    const double configured = watch.frozenSeconds(4);
    RobotMotion slow;
    slow.ratePerSpeed = 2;
    slow.lagSeconds = 0.4;
    watch.setMotion(slow);
    QVERIFY(watch.frozenSeconds(4) > configured + 0.75);
    QVERIFY(watch.frozenSeconds(1) > watch.frozenSeconds(4));
    QVERIFY(watch.jumpDegrees(0.5, 4) > watch.jumpDegrees(0.1, 4));
    QVERIFY(watch.jumpDegrees(0.1, 10) > watch.jumpDegrees(0.1, 1));
    // What must turn: a turn on the spot all of it, a drive's difference less a bias.
    QCOMPARE(DriveWatch::turningSpeed({4, -4}), 4.0);
    QCOMPARE(DriveWatch::turningSpeed({10, 10}), 0.0);
    QCOMPARE(DriveWatch::turningSpeed({11, 9}), 0.0);
    QVERIFY(DriveWatch::turningSpeed({14, 6}) > 2);
}

QTEST_GUILESS_MAIN(TestDriveRules)
#include "test_drive_rules.moc"
