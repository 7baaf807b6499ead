#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// The real robot-sim, run with --trace for the length of one test. Its trace on standard
// error is collected as the test's event loop runs, so a test can wait on what the robot
// has seen so far.
class SimRobot {
public:
    SimRobot();
    ~SimRobot();
    SimRobot(const SimRobot &) = delete;
    SimRobot &operator=(const SimRobot &) = delete;

    // Starts robot-sim with these options and returns the pseudo-terminal it announces,
    // or an empty string if it did not start.
    QString start(const QStringList &options);
    // Ends robot-sim with SIGTERM; true when it exited cleanly. The trace stays readable.
    bool finish();
    // Ends robot-sim with SIGKILL: nothing of its own runs, so its --link symlink stays.
    void kill();

    // Command frames and reply frames in the order the simulator traced them.
    QList<QByteArray> commands();
    QList<QByteArray> replies();
    QByteArray trace();

private:
    QList<QByteArray> traced(const QByteArray &direction);

    QProcess process_;
    QByteArray trace_;
};
