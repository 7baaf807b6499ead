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

    OperatorCommands(CommandExchange &exchange, const LinkSession &session, ConsoleLog &log);

    // Sends body as a command of this kind, from source (a drive button's caption or
    // "console"), unless the link is closing (then nothing is sent and the result is
    // NotSentClosing). done, if given, is called once the exchange has ended (perhaps at
    // once) with its result, reply() holding the reply; it must not wait.
    void send(const QString &source, const QString &body, CommandKind kind, Done done = {});

    static ConsoleLog::Result resultOf(ExchangeOutcome outcome);
    // What the status line says when the console's "go" sent nothing; empty when it sent.
    static QString notSentText(ConsoleLog::Result result, const QString &body);

private:
    CommandExchange &exchange_;
    const LinkSession &session_;
    ConsoleLog &log_;
};
