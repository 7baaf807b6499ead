// The run without a window: start, stop, close requests, the scan rate and a lost line,
// over an in-process serial line.
#include "fake_serial_port.h"
#include "run_controller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace {

using State = RunControl::State;
using Answer = RunController::CloseAnswer;

const QByteArray kReading = "<i:01 2C FF 38 00 64>";
const QStringList kOpening{"[t]", "[.rT=3]", "[.r+=5]"};
const QStringList kClosing{"[s]", "[.rT=3]", "[.r+=2]"};

struct FixedInputs : ScanInputs {
    bool showRaw() const override { return false; }
};

} // namespace

Q_DECLARE_METATYPE(RunController::CloseAnswer)

class TestRunController : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startScansAndStopCloses();
    void closeRequest_data();
    void closeRequest();
    void closeDuringGreetingClosesOnceStartHasReturned();
    void shutdownDuringAWaitClosesOnceWaitsEnd();
    void badRateStopsScansAndStopStillCloses();
    void badRateAfterALongScanStopsTheCatchUpScan();
    void lostLineIsWaitedForAndScansResume();

private:
    // What the robot hears after the first `from` frames.
    QStringList framesFrom(int from) const { return port->writtenFrames().mid(from); }
    int frameCount() const { return int(port->writtenFrames().size()); }
    bool waitForState(State state) {
        return QTest::qWaitFor([&] { return run->state() == state; }, 5000);
    }
    void plugIn() { QVERIFY(QFile(device).open(QIODevice::WriteOnly)); }

    std::unique_ptr<FakeSerialPort> port;
    PortMap ports;
    FixedInputs inputs;
    std::unique_ptr<RunController> run;
    QTemporaryDir deviceDir;
    QString device;
    // Called with each frame the robot hears, before it answers.
    std::function<void(const QByteArray &)> onWritten;
    QByteArray unanswered;
};

void TestRunController::init() {
    port = std::make_unique<FakeSerialPort>();
    device = deviceDir.filePath(QStringLiteral("ttyUSB0"));
    ports = PortMap();
    ports.map(1, device);
    plugIn();
    onWritten = nullptr;
    unanswered.clear();
    port->setAutoReply([this](const QByteArray &frame) -> QByteArray {
        if (onWritten)
            onWritten(frame);
        if (frame == unanswered)
            return {};
        return frame == "[[iC0?6]]" ? kReading : QByteArray("<ok>");
    });
    run = std::make_unique<RunController>(*port, ports, inputs);
}

void TestRunController::cleanup() {
    run.reset();
    port.reset();
    QFile::remove(device);
}

void TestRunController::startScansAndStopCloses() {
    QSignalSpy states(run.get(), &RunController::stateChanged);
    QSignalSpy readings(run.get(), &RunController::readingTaken);
    run->start(QStringLiteral("1"));
    QCOMPARE(run->state(), State::Running);
    QCOMPARE(port->lastDevice, device);
    QCOMPARE(port->writtenFrames().mid(0, 3), kOpening);
    QVERIFY(QTest::qWaitFor([&] { return readings.count() >= 2; }, 5000));
    QVERIFY(run->store().haveReading);
    QCOMPARE(framesFrom(3).mid(0, 2), QStringList({"[[iC0=2]]", "[[iC0?6]]"}));

    // A second "Start" during the run opens nothing.
    run->start(QStringLiteral("1"));
    QCOMPARE(port->opens, 1);

    const int before = frameCount();
    run->stop();
    QVERIFY(waitForState(State::Idle));
    QVERIFY(!port->isOpen());
    // Whatever scan was under way ends first; then the closing sequence, and nothing after.
    QStringList after = framesFrom(before);
    after.removeAll(QStringLiteral("[[iC0=2]]"));
    after.removeAll(QStringLiteral("[[iC0?6]]"));
    QCOMPARE(after, kClosing);
    QTest::qWait(300);
    QCOMPARE(framesFrom(before).mid(framesFrom(before).size() - 3), kClosing);
    QCOMPARE(qvariant_cast<State>(states.first().first()), State::Running);
    QCOMPARE(qvariant_cast<State>(states.last().first()), State::Idle);
}

void TestRunController::closeRequest_data() {
    QTest::addColumn<bool>("runOn");
    QTest::addColumn<bool>("shutdown");
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("killreqd");
    QTest::addColumn<QStringList>("closing"); // what the robot hears after the request

    QTest::newRow("idle") << false << false << Answer::Accept << false << QStringList();
    QTest::newRow("run on: refused, the run stops")
        << true << false << Answer::Refuse << true << kClosing;
    QTest::newRow("run on, shutdown: the link is closed first")
        << true << true << Answer::Accept << false << kClosing;
}

void TestRunController::closeRequest() {
    QFETCH(bool, runOn);
    QFETCH(bool, shutdown);
    QFETCH(Answer, answer);
    QFETCH(bool, killreqd);
    QFETCH(QStringList, closing);

    QSignalSpy closeNow(run.get(), &RunController::closeNow);
    if (runOn) {
        run->start(QStringLiteral("1"));
        // Between scans, so that the request meets no exchange under way.
        QVERIFY(QTest::qWaitFor([&] { return framesFrom(3).size() >= 2; }, 5000));
        QVERIFY(QTest::qWaitFor([&] { return !run->exchange().busy(); }, 5000));
    }
    if (shutdown) {
        run->requestShutdown();
        QCOMPARE(closeNow.count(), 1);
    }
    const int before = frameCount();
    QCOMPARE(run->requestClose(), answer);
    QCOMPARE(run->flags().killreqd, killreqd);
    // Refused: the run stops as "Stop" stops it.
    QVERIFY(waitForState(State::Idle));
    QCOMPARE(framesFrom(before), closing);
    QCOMPARE(port->isOpen(), false);
    if (answer == Answer::Accept)
        QVERIFY(!run->scanTimer().isActive());
    // A second close after the refused one is taken.
    if (answer == Answer::Refuse)
        QCOMPARE(run->requestClose(), Answer::Accept);
}

void TestRunController::closeDuringGreetingClosesOnceStartHasReturned() {
    QSignalSpy closeNow(run.get(), &RunController::closeNow);
    QSignalSpy beginning(run.get(), &RunController::runBeginning);
    Answer during = Answer::Accept;
    onWritten = [&](const QByteArray &frame) {
        if (frame == "[t]")
            QTimer::singleShot(0, run.get(), [&] { during = run->requestClose(); });
    };
    run->start(QStringLiteral("1"));
    QCOMPARE(during, Answer::Defer);
    // No settings after the greeting, no run, and the window is asked to close now.
    QCOMPARE(port->writtenFrames(), QStringList{"[t]"});
    QCOMPARE(beginning.count(), 0);
    QCOMPARE(closeNow.count(), 1);
    QCOMPARE(run->state(), State::Idle);
    // The close that follows stops the robot on the open link before the port goes.
    onWritten = nullptr;
    QCOMPARE(run->requestClose(), Answer::Accept);
    QCOMPARE(framesFrom(1), kClosing);
    QVERIFY(!port->isOpen());
}

void TestRunController::shutdownDuringAWaitClosesOnceWaitsEnd() {
    run->start(QStringLiteral("1"));
    QSignalSpy closeNow(run.get(), &RunController::closeNow);
    // The robot stops answering the scan's read; the shutdown comes while it is awaited.
    unanswered = "[[iC0?6]]";
    Answer during = Answer::Accept;
    int atRequest = 0;
    onWritten = [&](const QByteArray &frame) {
        if (frame != unanswered || atRequest)
            return;
        QTimer::singleShot(50, run.get(), [&] {
            atRequest = frameCount();
            run->requestShutdown();
            during = run->requestClose();
        });
    };
    QVERIFY(QTest::qWaitFor([&] { return closeNow.count() == 2; }, 5000));
    QCOMPARE(during, Answer::Defer);
    // The stop went at once, nested in the wait, ahead of the scan's remaining commands.
    QCOMPARE(framesFrom(atRequest).mid(0, 3), kClosing);
    QCOMPARE(run->state(), State::Idle);
    QCOMPARE(run->requestClose(), Answer::Accept);
}

void TestRunController::badRateStopsScansAndStopStillCloses() {
    run->start(QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([&] { return !run->exchange().busy(); }, 5000));
    run->setRateText(QStringLiteral("fast"));
    QVERIFY(!run->scanTimer().isActive());
    QTest::qWait(50); // a scan under way ends
    const int before = frameCount();
    QTest::qWait(300);
    QCOMPARE(frameCount(), before);
    // No tick would close the link: "Stop" closes it at once.
    run->stop();
    QCOMPARE(run->state(), State::Idle);
    QCOMPARE(framesFrom(before), kClosing);

    // A rate in range starts the scans again, at that period.
    run->setRateText(QStringLiteral("250"));
    QVERIFY(run->scanTimer().isActive());
    QCOMPARE(run->scanTimer().interval(), 250);
}

void TestRunController::badRateAfterALongScanStopsTheCatchUpScan() {
    run->setRateText(QStringLiteral("1"));
    run->start(QStringLiteral("1"));
    // A robot slower than the period: the next scan is posted to start as soon as this one
    // has returned, and the operator's text reaches the "Rate" box just before it starts.
    int afterRate = -1;
    bool slow = false;
    onWritten = [&](const QByteArray &frame) {
        if (frame == "[[iC0?6]]" && !slow) {
            slow = true;
            QTest::qSleep(3);
        }
    };
    // Queued once the slow scan's last wait has ended, ahead of the catch-up scan.
    const QMetaObject::Connection queueRate =
        connect(run.get(), &RunController::readingTaken, this, [&] {
            if (!slow || afterRate >= 0)
                return;
            QTimer::singleShot(0, run.get(), [&] {
                run->setRateText(QString());
                afterRate = frameCount();
            });
        });
    QVERIFY(QTest::qWaitFor([&] { return afterRate >= 0; }, 5000));
    QTest::qWait(100);
    disconnect(queueRate);
    QCOMPARE(framesFrom(afterRate), QStringList());
    run->stop();
    QCOMPARE(run->state(), State::Idle);
}

void TestRunController::lostLineIsWaitedForAndScansResume() {
    QSignalSpy lost(run.get(), &RunController::lineLost);
    QSignalSpy readings(run.get(), &RunController::readingTaken);
    QSignalSpy linkStates(&run->linkSession(), &LinkSession::stateChanged);
    run->start(QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([&] { return readings.count() >= 1; }, 5000));

    QFile::remove(device);
    port->hangUp();
    QCOMPARE(lost.count(), 1);
    QVERIFY(!run->store().haveReading);
    QCOMPARE(qvariant_cast<LinkSession::State>(linkStates.last().first()),
             LinkSession::State::WaitingForDevice);
    QCOMPARE(run->state(), State::Running);

    // Back: the robot is stopped, greeted and set up again, and the scans go on.
    const int before = frameCount();
    const qsizetype readBefore = readings.count();
    plugIn();
    QVERIFY(QTest::qWaitFor([&] { return readings.count() > readBefore; }, 5000));
    QCOMPARE(framesFrom(before).mid(0, 4), QStringList{"[s]"} + kOpening);
    QCOMPARE(port->opens, 2);

    run->stop();
    QVERIFY(waitForState(State::Idle));
}

QTEST_GUILESS_MAIN(TestRunController)
#include "test_run_controller.moc"
