#include "command_exchange.h"

#include "number_text.h"
#include "serial_port.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>

namespace {

constexpr int kTimeoutClockMs = 50;
// What 115200 baud 8N1 carries: ten bits a byte.
constexpr int kLineBytesPerSecond = 11520;

// How often a drain looks whether the bytes have left.
constexpr qint64 kDrainLookMs = 10;

bool isStop(CommandKind kind) {
    return kind == CommandKind::Stop || kind == CommandKind::Closing;
}

// Refused before it was queued: it took no turn on the line and waited for nothing.
bool refusedAtOnce(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::NotConnected || outcome == ExchangeOutcome::TooLong;
}

} // namespace

struct CommandExchange::Request {
    QByteArray frame;
    CommandKind kind = CommandKind::Console;
    bool done = false;
    ExchangeOutcome outcome = ExchangeOutcome::TimedOut;
    QString reply;
    QEventLoop *loop = nullptr; // a SendCommand waiting for it
    Completion completion;      // a post()'s caller to tell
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
    // Posted commands' callers may be half destroyed themselves by now: they are not called.
    destroying_ = true;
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
    owed_.clear();
    port_.close();
    if (connected_ && observer_)
        observer_->linkEvent(ExchangeObserver::LinkEvent::Closed, QString());
    connected_ = false;
    closingSequence_ = false;
}

QByteArray CommandExchange::frameCommand(const QString &body) {
    QByteArray frame("[");
    // By code point, not by UTF-16 unit: a character outside the BMP is one "?", not two.
    for (const char32_t c : body.toUcs4())
        frame.append(c <= 0xFF ? static_cast<char>(c) : '?');
    frame.append(']');
    return frame;
}

std::shared_ptr<CommandExchange::Request>
CommandExchange::submit(const QString &body, CommandKind kind, Completion done) {
    auto request = std::make_shared<Request>();
    request->frame = frameCommand(body);
    request->kind = kind;
    request->completion = std::move(done);
    if (!connected_) {
        finish(request, ExchangeOutcome::NotConnected);
    } else if (request->frame.size() > kMaxFrameBytes) {
        finish(request, ExchangeOutcome::TooLong);
    } else {
        enqueue(request);
        if (!active_)
            startNext();
    }
    return request;
}

void CommandExchange::post(const QString &body, CommandKind kind, Completion done) {
    submit(body, kind, std::move(done));
}

ExchangeOutcome CommandExchange::SendCommand(const QString &body, CommandKind kind,
                                             const ReplyCheck &accept) {
    const std::shared_ptr<Request> request = submit(body, kind, nullptr);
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
    settle(*request);
    if (cmdOk_ && accept && !accept(reply()))
        cmdOk_ = false;
    if (waitDepth_ == 0 && !refusedAtOnce(request->outcome))
        emit waitsEnded();
    return request->outcome;
}

void CommandExchange::settle(const Request &request) {
    // A command that never went out has no reply of its own and leaves reply() alone.
    if (request.outcome != ExchangeOutcome::Superseded && !refusedAtOnce(request.outcome))
        framer_.setReply(request.reply);
    cmdOk_ = request.outcome == ExchangeOutcome::Replied;
}

bool CommandExchange::drain(int maxMs) {
    QElapsedTimer clock;
    clock.start();
    ++waitDepth_;
    bool quitting = false;
    while (connected_ && !quitting && port_.pendingBytes() > 0) {
        const qint64 left = maxMs - clock.elapsed();
        if (left <= 0)
            break;
        // Looked at again once the line should have carried what is left, or sooner: a
        // reader faster than the line takes it sooner.
        const qint64 lineMs = port_.pendingBytes() * 1000 / kLineBytesPerSecond + 1;
        QEventLoop loop;
        bool woken = false;
        QTimer::singleShot(std::min({left, lineMs, kDrainLookMs}), &loop, [&] {
            woken = true;
            loop.quit();
        });
        loop.exec();
        quitting = !woken; // the event loop was told to quit under us
    }
    --waitDepth_;
    const bool drained = !connected_ || port_.pendingBytes() == 0;
    if (waitDepth_ == 0)
        emit waitsEnded();
    return drained;
}

void CommandExchange::dropQueuedDriveCommands() {
    dropQueued({CommandKind::Drive});
}

void CommandExchange::enqueue(const std::shared_ptr<Request> &request) {
    const auto isClosing = [](const std::shared_ptr<Request> &queued) {
        return queued->kind == CommandKind::Closing;
    };
    // Once the closing sequence has begun, nothing may set the robot moving again and its
    // own "s" makes a further stop pointless; nothing else is sent before the port closes.
    // A command queued now would wait inside the closing sequence's own wait for a turn
    // that never comes: refuse it at once.
    if (closingSequence_ && request->kind != CommandKind::Closing) {
        finish(request, ExchangeOutcome::Superseded);
        return;
    }
    switch (request->kind) {
    case CommandKind::Drive:
    case CommandKind::Stop:
        if (request->kind == CommandKind::Drive) {
            dropQueued({CommandKind::Drive});
            queue_.push_back(request);
        } else {
            dropQueued({CommandKind::Drive, CommandKind::Stop});
            queue_.push_front(request);
        }
        return;
    case CommandKind::Closing:
        closingSequence_ = true;
        dropQueued({CommandKind::Drive, CommandKind::Stop});
        // Behind the closing commands already queued, ahead of everything else.
        queue_.insert(std::find_if_not(queue_.begin(), queue_.end(), isClosing), request);
        return;
    case CommandKind::Console:
    case CommandKind::Link:
    case CommandKind::Scan:
        queue_.push_back(request);
        return;
    }
}

void CommandExchange::dropQueued(std::initializer_list<CommandKind> kinds) {
    std::deque<std::shared_ptr<Request>> dropped;
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (std::find(kinds.begin(), kinds.end(), (*it)->kind) != kinds.end()) {
            dropped.push_back(*it);
            it = queue_.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &request : dropped)
        finish(request, ExchangeOutcome::Superseded);
}

void CommandExchange::startNext() {
    while (!active_ && !queue_.empty()) {
        // The closing sequence is sent whole, one command after another, with nothing
        // between them; what was queued before it waits for the port to close, and fails.
        if (closingSequence_ && queue_.front()->kind != CommandKind::Closing)
            return;
        // A stop is read right after the command before it, and only needs that command's
        // bytes out of its way; everything else waits until the line has carried them.
        const bool stop = isStop(queue_.front()->kind);
        if (!stop && lineHeld())
            return;
        active_ = queue_.front();
        queue_.pop_front();
        // What a timed-out command left unwritten would go ahead of the stop: its frame is
        // closed instead. A stop's own rest is never dropped.
        if (stop && !isStop(lastWrittenKind_))
            port_.dropUnsent();
        lastWrittenKind_ = active_->kind;
        lastOnLine_.reset();
        framer_.clearReply();
        replyTicks_ = static_cast<int>(
            numtext::roundHalfEven(double(kReplyTimeMs) / timerCmdTimeout_.interval()));
        // Told before the write, so that its time is never later than the robot's receipt.
        if (observer_)
            observer_->commandSent(active_->frame);
        if (!port_.write(active_->frame)) {
            // A loss the port reported at once has already ended it.
            if (active_)
                finish(active_, ExchangeOutcome::Lost);
        } else {
            emit commandWritten();
        }
    }
}

// By value: request may be active_ itself, which is reset here.
void CommandExchange::finish(std::shared_ptr<Request> request, ExchangeOutcome outcome) {
    request->done = true;
    request->outcome = outcome;
    request->reply = framer_.reply();
    if (outcome != ExchangeOutcome::Replied && outcome != ExchangeOutcome::TimedOut)
        request->reply.clear();
    const bool wasOnLine = active_ == request;
    if (wasOnLine) {
        lastOnLine_ = request;
        active_.reset();
        replyTicks_ = 0;
    }
    if (observer_)
        observer_->commandEnded(request->frame, outcome,
                                outcome == ExchangeOutcome::Replied ? request->reply : QString());
    if (request->loop)
        request->loop->quit();
    if (wasOnLine)
        emit commandEnded(outcome);
    if (request->completion && !destroying_) {
        // Called once, and last: it may post the next command.
        const Completion completion = std::move(request->completion);
        request->completion = nullptr;
        settle(*request);
        completion(outcome);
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
    const int before = framer_.repliesSeen();
    framer_.feed(bytes);
    int replies = framer_.repliesSeen() - before;
    // The robot answers in order: the first replies are those owed to commands that timed
    // out, never the answer to the command on the line.
    bool lateOnly = false;
    while (replies > 0 && !owed_.empty()) {
        owed_.pop_front();
        --replies;
        lateOnly = replies == 0;
    }
    if (active_ && lateOnly) {
        // The text is the earlier command's: the one on the line has had no answer yet.
        framer_.clearReply();
    } else if (active_ && replies > 0 && !framer_.reply().isEmpty()) {
        // Judged after the whole read, as an empty reply "<>" does not end the wait.
        finish(active_, ExchangeOutcome::Replied);
    } else if (const auto late = lastOnLine_.lock();
               late && !active_ && late->outcome == ExchangeOutcome::TimedOut) {
        // A reply after the time-out's last tick, perhaps in the same pass of the event loop
        // before the wait has returned: it stays in reply, late, while cmdOk stays false.
        late->reply = framer_.reply();
    }
    // A late reply frees the line it held.
    startNext();
}

void CommandExchange::OnTimeoutTick() {
    for (auto it = owed_.begin(); it != owed_.end();)
        it = --*it <= 0 ? owed_.erase(it) : std::next(it);
    if (replyTicks_ > 0) {
        --replyTicks_;
        if (replyTicks_ == 0 && active_) {
            // Owed before its caller hears of the time-out, who may queue the next command.
            // A short command's bytes are read before its time is up: it holds nothing.
            if (const int ticks = lineTicks(active_->frame); ticks > 0)
                owed_.push_back(ticks);
            finish(active_, ExchangeOutcome::TimedOut);
        }
    }
    // The time-out, or a held line's time running out, lets the next command go.
    startNext();
}

bool CommandExchange::lineHeld() const {
    return !owed_.empty();
}

int CommandExchange::lineTicks(const QByteArray &frame) const {
    const double lineMs = 2000.0 * double(frame.size()) / kLineBytesPerSecond;
    return static_cast<int>(numtext::roundHalfEven(lineMs / timerCmdTimeout_.interval()));
}

void CommandExchange::onPortLost(const QString &reason) {
    const bool wasConnected = connected_;
    connected_ = false;
    closingSequence_ = false;
    owed_.clear();
    failAll(ExchangeOutcome::Lost);
    if (wasConnected && observer_)
        observer_->linkEvent(ExchangeObserver::LinkEvent::Lost, reason);
    if (wasConnected)
        emit linkLost(reason);
}
