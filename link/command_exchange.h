#pragma once

#include "exchange_observer.h"
#include "reply_framer.h"
#include "serial_port.h"

#include <QByteArray>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>

// What a command is for, which decides its place in the queue. The robot acts only on the
// last drive command it got, so a drive command still waiting to go out is worth nothing
// once a newer one or a stop exists, and a stop must not wait behind anything but the one
// command already on the line.
enum class CommandKind {
    Drive,   // a wheel-speed command: replaces a queued drive command and goes last
    Stop,    // the drive pad's "s": replaces queued drive and stop commands and goes first
    Console, // typed by the operator: goes last, kept in order, never replaced
    Link,    // greeting and opening settings: goes last
    Closing, // the closing sequence: drops queued drive and stop commands and goes first;
             // from then on until the port closes, nothing but closing commands is sent and
             // any other command is refused
    Scan,    // the sensor poll: goes last
};

// The one way the program talks to the robot: write "[" body "]" and wait for the reply
// "<...>" or for the time-out, while the event loop keeps running.
//
// Exchanges are serialised: one command is outstanding at a time. A command issued while
// another is outstanding (a drive button pressed during a scan, say) is queued and sent as
// soon as the one before it ends; each caller gets back its own reply and cmdOk. The queue
// is in order except where a command's kind says otherwise: stops and the closing sequence
// go ahead, and a drive command replaces the one still queued. A caller whose command is
// dropped that way gets Superseded at once (its wait returns as soon as the waits nested
// inside it have). Callers that would rather skip than queue (the scan tick) check busy().
//
// At most one exchange is on the line. A command goes to the device only once the one before
// it has been answered, or has timed out and the line has had the time to carry it (twice
// its bytes at 115200 baud, in ticks of the clock; none for a short command, whose bytes are
// read long before its time-out): a robot that reads slower than the line still finds at
// most one command ahead of a stop, not a backlog of them. Such a timed-out command still
// owes its reply for that time, and the first reply to arrive is its, never that of the
// command after it: a late "<ok>" is not taken for the answer to "s". (A robot that never
// answers the long command costs the stop its reply, if it comes in that time: the stop is
// then taken as unanswered, the safe side.) Stops and
// the closing sequence do not wait for that time (the robot reads them right after the
// command before them), and go ahead of what a timed-out command left unwritten: its rest
// is dropped and its frame closed.
//
// post() sends without waiting: its caller is told through a callback when the exchange
// ends. The operator's commands go that way, so that clicks during a wait queue up instead
// of opening waits inside one another, which would unwind only last-in first-out and,
// thousands deep, exhaust the stack.
class CommandExchange : public QObject {
    Q_OBJECT
public:
    explicit CommandExchange(SerialPort &port, QObject *parent = nullptr);
    ~CommandExchange() override;

    // Opens the device for a new link (closing any open one first); connected() tells the
    // result and portError() the reason for a failure.
    bool openPort(const QString &device);
    // Ends the link: fails whatever is outstanding or queued, closes the device.
    void closePort();
    QString portError() const { return portError_; }
    OpenFailure portFailure() const { return port_.openFailure(); }
    qint64 portHolder() const { return port_.holderPid(); }

    // Sends one command and returns when its reply has arrived or its time is up. Leaves the
    // result in reply() and cmdOk() as well; reply() is left alone when nothing was sent
    // (NotConnected, Superseded, TooLong).
    // accept, if given, says whether a reply in time is one the caller can use; cmdOk() is
    // false after one it cannot (the outcome stays Replied: the robot did answer).
    using ReplyCheck = std::function<bool(const QString &reply)>;
    ExchangeOutcome SendCommand(const QString &body, CommandKind kind = CommandKind::Console,
                                const ReplyCheck &accept = {});

    // Told once that a posted command's exchange has ended, however it ended; reply() and
    // cmdOk() then hold its result, as after SendCommand.
    using Completion = std::function<void(ExchangeOutcome outcome)>;
    // Queues one command like SendCommand but returns at once; done is called when its
    // exchange ends (before post() returns if it ends at once: not connected, too long,
    // refused while closing). done may post more but must not wait. Nobody is told once the
    // exchange itself is being destroyed.
    void post(const QString &body, CommandKind kind, Completion done);

    // How long a command waits for its reply.
    static constexpr int kReplyTimeMs = 500;
    // The longest frame sent: what 115200 baud 8N1 (11,520 bytes/s) carries in the reply
    // time (5760 bytes). A longer one would hold a stop queued behind it for more than that.
    static constexpr qsizetype kMaxFrameBytes = qsizetype{11520} * kReplyTimeMs / 1000;
    // The longest body, in characters, that fits in such a frame with its brackets.
    static constexpr qsizetype kMaxBodyLength = kMaxFrameBytes - 2;

    // Waits, at most maxMs, until the bytes written have left for the robot (see
    // SerialPort::pendingBytes); true when they have. The event loop runs meanwhile.
    bool drain(int maxMs);

    // Drops every drive command still waiting to be sent (a stop of the run is coming).
    void dropQueuedDriveCommands();

    // The bytes SendCommand writes for a body: "[" body "]" in Latin-1, one byte per
    // character; a character Latin-1 cannot carry is sent as "?".
    static QByteArray frameCommand(const QString &body);

    // Someone to tell of every command and of the link's events; nullptr tells no one.
    void setObserver(ExchangeObserver *observer) { observer_ = observer; }
    ExchangeObserver *observer() const { return observer_; }

    bool connected() const { return connected_; }
    const QString &reply() const { return framer_.reply(); }
    const QString &replyBuf() const { return framer_.replyBuf(); }
    int replyTicks() const { return replyTicks_; }
    // The reply whose result was left last (see SendCommand and post) came in time.
    bool cmdOk() const { return cmdOk_; }

    // A command is outstanding or queued, the line is held for a timed-out command's late
    // reply, or a wait has not yet returned to its caller.
    bool busy() const { return active_ || !queue_.empty() || waitDepth_ > 0 || lineHeld(); }
    // Timed-out commands whose late reply would still be theirs.
    int repliesOwed() const { return int(owed_.size()); }
    // A command has been written and its exchange has not ended yet.
    bool commandOnLine() const { return active_ != nullptr; }
    // How many SendCommand calls are waiting on the stack right now.
    int waitDepth() const { return waitDepth_; }

    // The free-running time-out clock: 50 ms, precise, started with the exchange and never
    // stopped by it. Tests may stop it and call OnTimeoutTick() themselves.
    QTimer &TimerCmdTimeout() { return timerCmdTimeout_; }

public slots:
    // Receive handler: reads everything available and assembles reply frames.
    void OnComm();
    // Tick handler of the time-out clock.
    void OnTimeoutTick();

signals:
    // The line went away under an open link; connected() is now false.
    void linkLost(const QString &reason);
    // The outermost waiting SendCommand has returned: nothing is on the stack any more.
    void waitsEnded();
    // A command has just been written to the line; its reply is now being waited for.
    void commandWritten();
    // A command on the line has ended, with its reply or without (Replied, TimedOut, Lost).
    void commandEnded(ExchangeOutcome outcome);

private:
    struct Request;
    // Queues a command; the returned request is done at once if it cannot be sent.
    std::shared_ptr<Request> submit(const QString &body, CommandKind kind, Completion done);
    void enqueue(const std::shared_ptr<Request> &request);
    void dropQueued(std::initializer_list<CommandKind> kinds);
    void startNext();
    void finish(std::shared_ptr<Request> request, ExchangeOutcome outcome);
    // Leaves a request's result in reply() and cmdOk().
    void settle(const Request &request);
    void failAll(ExchangeOutcome outcome);
    // A timed-out command's bytes may still be on their way: only a stop goes now.
    bool lineHeld() const;
    // Ticks of the clock that twice the frame's bytes take on the line.
    int lineTicks(const QByteArray &frame) const;
    void onPortLost(const QString &reason);

    SerialPort &port_;
    ExchangeObserver *observer_ = nullptr;
    ReplyFramer framer_;
    QTimer timerCmdTimeout_;
    bool connected_ = false;
    bool cmdOk_ = false;
    bool closingSequence_ = false; // a Closing command went into the queue; until closePort()
    int replyTicks_ = 0;
    int waitDepth_ = 0;
    bool destroying_ = false; // completions are no longer called
    QString portError_;
    std::shared_ptr<Request> active_;
    // For each timed-out command whose reply may still come, oldest first: the ticks left
    // until it is no longer expected. They hold the line for it.
    std::deque<int> owed_;
    CommandKind lastWrittenKind_ = CommandKind::Link;
    // The last command that was on the line, until the next one goes out.
    std::weak_ptr<Request> lastOnLine_;
    std::deque<std::shared_ptr<Request>> queue_;
};
