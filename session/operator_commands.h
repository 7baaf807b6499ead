#pragma once

#include "command_exchange.h"
#include "console_log.h"

#include <QString>
#include <functional>

class LinkSession;

// The operator's own commands, from the drive pad (buttons and keys) and the console: each
// is sent without waiting for its reply and listed in the console log at once, in the order
// issued, its row completed when its exchange ends. Clicks during a wait therefore queue up
// or replace one another in the exchange instead of opening waits inside waits.
class OperatorCommands {
public:
    using Done = std::function<void(ConsoleLog::Result result)>;
    // Says whether a command may go to the robot at all: empty when it may, else why not in
    // words ("held by teacher over the broker"). Every command of the drive pad, its keys, the
    // console, the automatic modes and the remote side passes here, so a rule set here holds
    // for all of them, and for any way of driving added later that comes this way.
    using Gate = std::function<QString(const QString &body, CommandKind kind)>;

    OperatorCommands(CommandExchange &exchange, const LinkSession &session, ConsoleLog &log);

    // Sends body as a command of this kind, from source (a drive button's caption or
    // "console"), unless the link is closing (then nothing is sent and the result is
    // NotSentClosing). done, if given, is called once the exchange has ended (perhaps at
    // once) with its result, reply() holding the reply; it must not wait.
    // Returns false when nothing was sent: closing, or refused by the gate (refusal() says why).
    bool send(const QString &source, const QString &body, CommandKind kind, Done done = {});

    void setGate(Gate gate) { gate_ = std::move(gate); }
    // Why the last command refused by the gate was refused.
    QString refusal() const { return refusal_; }

    static ConsoleLog::Result resultOf(ExchangeOutcome outcome);
    // What the status line says when the console's "go" sent nothing; empty when it sent.
    static QString notSentText(ConsoleLog::Result result, const QString &body);

private:
    CommandExchange &exchange_;
    const LinkSession &session_;
    ConsoleLog &log_;
    Gate gate_;
    QString refusal_;
};
