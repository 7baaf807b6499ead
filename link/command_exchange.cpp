#include "command_exchange.h"

#include "number_text.h"
#include "serial_port.h"

#include <QEventLoop>

namespace {

constexpr int kTimeoutClockMs = 50;
constexpr double kReplyTimeMs = 500.0;

} // namespace

struct CommandExchange::Request {
    QByteArray frame;
    bool done = false;
    ExchangeOutcome outcome = ExchangeOutcome::TimedOut;
    QString reply;
    QEventLoop *loop = nullptr;
};

CommandExchange::CommandExchange(SerialPort &port, QObject *parent) : QObject(parent), port_(port) {
    timerCmdTimeout_.setTimerType(Qt::PreciseTimer);
    timerCmdTimeout_.setInterval(kTimeoutClockMs);
    connect(&timerCmdTimeout_, &QTimer::timeout, this, &CommandExchange::OnTimeoutTick);
    connect(&port_, &SerialPort::dataArrived, this, &CommandExchange::OnComm);
    connect(&port_, &SerialPort::lost, this, &CommandExchange::onPortLost);
    timerCmdTimeout_.start();
}

CommandExchange::~CommandExchange() {
    failAll(ExchangeOutcome::Aborted);
}

bool CommandExchange::openPort(const QString &device) {
    closePort();
    connected_ = port_.open(device);
    portError_ = connected_ ? QString() : port_.errorString();
    if (observer_) {
        observer_->linkEvent(connected_ ? ExchangeObserver::LinkEvent::Opened
                                        : ExchangeObserver::LinkEvent::OpenFailed,
                             connected_ ? device : device + QStringLiteral(": ") + portError_);
    }
    return connected_;
}

void CommandExchange::closePort() {
    failAll(ExchangeOutcome::Lost);
    port_.close();
    if (connected_ && observer_)
        observer_->linkEvent(ExchangeObserver::LinkEvent::Closed, QString());
    connected_ = false;
}

QByteArray CommandExchange::frameCommand(const QString &body) {
    QByteArray frame("[");
    // By code point, not by UTF-16 unit: a character outside the BMP is one "?", not two.
    for (const char32_t c : body.toUcs4())
        frame.append(c <= 0xFF ? static_cast<char>(c) : '?');
    frame.append(']');
    return frame;
}

ExchangeOutcome CommandExchange::SendCommand(const QString &body) {
    if (!connected_) {
        cmdOk_ = false;
        if (observer_)
            observer_->commandEnded(frameCommand(body), ExchangeOutcome::NotConnected, QString());
        return ExchangeOutcome::NotConnected;
    }
    auto request = std::make_shared<Request>();
    request->frame = frameCommand(body);
    queue_.push_back(request);
    if (!active_)
        startNext();

    if (!request->done) {
        // Sleep in a local event loop until the reply, the time-out, a loss or the program
        // quitting ends it; replies, ticks and clicks are handled meanwhile.
        QEventLoop loop;
        request->loop = &loop;
        ++waitDepth_;
        loop.exec();
        --waitDepth_;
        request->loop = nullptr;
        if (!request->done) {
            // The event loop was told to quit under us: the program is ending.
            failAll(ExchangeOutcome::Aborted);
        }
    }

    // Later exchanges may have run while this one unwound: its caller sees its own result.
    framer_.setReply(request->reply);
    cmdOk_ = request->outcome == ExchangeOutcome::Replied;
    if (waitDepth_ == 0)
        emit waitsEnded();
    return request->outcome;
}

void CommandExchange::startNext() {
    while (!active_ && !queue_.empty()) {
        active_ = queue_.front();
        queue_.pop_front();
        lastOnLine_.reset();
        framer_.clearReply();
        replyTicks_ =
            static_cast<int>(numtext::roundHalfEven(kReplyTimeMs / timerCmdTimeout_.interval()));
        // Told before the write, so that its time is never later than the robot's receipt.
        if (observer_)
            observer_->commandSent(active_->frame);
        if (!port_.write(active_->frame)) {
            finish(active_, ExchangeOutcome::Lost);
        } else {
            emit commandWritten();
        }
    }
}

void CommandExchange::finish(const std::shared_ptr<Request> &request, ExchangeOutcome outcome) {
    request->done = true;
    request->outcome = outcome;
    request->reply = framer_.reply();
    if (outcome != ExchangeOutcome::Replied && outcome != ExchangeOutcome::TimedOut)
        request->reply.clear();
    if (observer_)
        observer_->commandEnded(request->frame, outcome,
                                outcome == ExchangeOutcome::Replied ? request->reply : QString());
    if (request->loop)
        request->loop->quit();
    if (active_ == request) {
        // Before the reset: request may be active_ itself.
        lastOnLine_ = request;
        active_.reset();
        replyTicks_ = 0;
    }
}

void CommandExchange::failAll(ExchangeOutcome outcome) {
    std::deque<std::shared_ptr<Request>> pending;
    pending.swap(queue_);
    if (active_)
        finish(active_, outcome);
    for (const auto &request : pending)
        finish(request, outcome);
}

void CommandExchange::OnComm() {
    const QByteArray bytes = port_.readAll();
    if (bytes.isEmpty())
        return;
    framer_.feed(bytes);
    // Judged after the whole read, as an empty reply "<>" does not end the wait.
    if (active_ && !framer_.reply().isEmpty()) {
        finish(active_, ExchangeOutcome::Replied);
        startNext();
    } else if (const auto late = lastOnLine_.lock();
               late && !active_ && late->outcome == ExchangeOutcome::TimedOut) {
        // A reply after the time-out's last tick, perhaps in the same pass of the event loop
        // before the wait has returned: it stays in reply, late, while cmdOk stays false.
        late->reply = framer_.reply();
    }
}

void CommandExchange::OnTimeoutTick() {
    if (replyTicks_ <= 0)
        return;
    --replyTicks_;
    if (replyTicks_ == 0 && active_) {
        finish(active_, ExchangeOutcome::TimedOut);
        startNext();
    }
}

void CommandExchange::onPortLost(const QString &reason) {
    const bool wasConnected = connected_;
    connected_ = false;
    failAll(ExchangeOutcome::Lost);
    if (wasConnected && observer_)
        observer_->linkEvent(ExchangeObserver::LinkEvent::Lost, reason);
    if (wasConnected)
        emit linkLost(reason);
}
