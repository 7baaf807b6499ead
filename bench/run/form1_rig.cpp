/*
 * Drives the main window through its own widgets and waits in nested event loops, so the window's
 * timers and events keep being served meanwhile. The port map is filled before the window is built
 * on it. start() and stop() click a button, then poll the run state through runUntil().
 */
#include "form1_rig.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr int kSettleMs = 200;
constexpr int kRunStateTimeoutMs = 10000;
} // namespace

Form1Rig::Form1Rig(const QString &device) {
    ports_.map(1, device);
    form_ = std::make_unique<Form1>(ports_);
    form_->show();
    runFor(kSettleMs);
}

// Also covers a start() that failed after the run had begun, since that leaves it going.
Form1Rig::~Form1Rig() {
    if (form_->runState() != RunControl::State::Idle)
        stop();
}

bool Form1Rig::start(const QString &rate) {
    form_->Module1Port->setText(QStringLiteral("1"));
    form_->TextRate->setText(rate);
    form_->StartButton->click();
    if (!runUntil([this] { return form_->runState() == RunControl::State::Running; }, 10,
                  kRunStateTimeoutMs)) {
        error_ = QStringLiteral("the run did not start");
        return false;
    }
    // Running alone does not prove that the device opened, so the link is checked separately.
    if (!form_->exchange().connected()) {
        error_ = QStringLiteral("the link to %1 did not open").arg(ports_.deviceFor(1));
        return false;
    }
    // BENCH_CALIBRATION_WINDOW=1: the calibration window open, its figures live, as an
    // operator calibrating would have it.
    if (qEnvironmentVariableIntValue("BENCH_CALIBRATION_WINDOW") == 1)
        form_->calibrationWindow().showWindow();
    return true;
}

bool Form1Rig::stop() {
    form_->QuitButton->click();
    return runUntil([this] { return form_->runState() == RunControl::State::Idle; }, 10,
                    kRunStateTimeoutMs);
}

void Form1Rig::runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Form1Rig::runUntil(const std::function<bool()> &done, int checkMs, int timeoutMs) {
    // A condition that already holds returns without entering the loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check, deadline;
    bool timedOut = false;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    check.start(checkMs);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    // Asks once more after a timeout: with checkMs 50, done() may have turned true up to 50 ms
    // after the last look.
    return !timedOut || done();
}
