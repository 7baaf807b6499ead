/*
 * Takes a command through a fixed sequence: the closing check, the gate, the console log and then
 * the exchange. Each call to send() adds one log row, whether or not the command goes out. A
 * command turned away here gets its final result at once, while a posted one starts as Waiting and
 * is settled by the callback given to the exchange. The exchange's outcomes are translated into
 * the log's results on the way, so callers see only the latter.
 */
#include "operator_commands.h"

#include "link_session.h"

#include <QCoreApplication>
#include <QDateTime>

OperatorCommands::OperatorCommands(CommandExchange &exchange, const LinkSession &session,
                                   ConsoleLog &log)
    : exchange_(exchange), session_(session), log_(log) {}

bool OperatorCommands::send(const QString &source, const QString &body, CommandKind kind,
                            Done done) {
    // Cleared on every call, so that after a return for closing, refusal() is empty instead of
    // repeating an earlier command's reason.
    refusal_.clear();
    ConsoleLog::Entry entry{QDateTime::currentDateTime(), source, body, QString(),
                            ConsoleLog::Result::NotSentClosing};
    // Once the closing sequence has stopped the robot, nothing may set it moving again.
    if (session_.closing()) {
        log_.add(entry);
        if (done)
            done(entry.result);
        return false;
    }
    if (gate_) {
        // Any text from the gate is a refusal; it goes into both refusal_ and the row's reply, so
        // the log shows the reason as well.
        if (const QString why = gate_(body, kind); !why.isEmpty()) {
            refusal_ = why;
            entry.reply = why;
            entry.result = ConsoleLog::Result::Refused;
            log_.add(entry);
            if (done)
                done(entry.result);
            return false;
        }
    }
    entry.result = ConsoleLog::Result::Waiting;
    // The row has to exist before post(), since the exchange may end at once and the callback
    // needs its number.
    const quint64 row = log_.add(entry);
    // The callback holds a plain this, so this object must outlive any exchange still pending. The
    // row is settled before done runs, so done finds the log already up to date.
    exchange_.post(body, kind, [this, row, done = std::move(done)](ExchangeOutcome outcome) {
        const ConsoleLog::Result result = resultOf(outcome);
        log_.settle(row, result, exchange_.reply());
        if (done)
            done(result);
    });
    // True means the command was handed to the exchange, not that it reached the line: a closed
    // link is reported through done, as NotSentClosed.
    return true;
}

ConsoleLog::Result OperatorCommands::resultOf(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::Replied:
        return ConsoleLog::Result::InTime;
    case ExchangeOutcome::TimedOut:
        return ConsoleLog::Result::NoReply;
    case ExchangeOutcome::NotConnected:
        return ConsoleLog::Result::NotSentClosed;
    case ExchangeOutcome::Lost:
        return ConsoleLog::Result::Lost;
    case ExchangeOutcome::Aborted:
        return ConsoleLog::Result::Aborted;
    case ExchangeOutcome::Superseded:
        return ConsoleLog::Result::Replaced;
    case ExchangeOutcome::TooLong:
        return ConsoleLog::Result::TooLong;
    }
    // An outcome outside the enum counts as Lost, so its row does not stay at Waiting.
    return ConsoleLog::Result::Lost;
}

QString OperatorCommands::notSentText(ConsoleLog::Result result, const QString &body) {
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("OperatorCommands", text);
    };
    switch (result) {
    case ConsoleLog::Result::NotSentClosed:
        return tr("\"go\" sent nothing: the link is closed. Press \"Start\" first.");
    case ConsoleLog::Result::NotSentClosing:
        return tr("\"go\" sent nothing: the robot is being stopped.");
    // The length shown is taken from the framed command, less 2, and not from body itself.
    case ConsoleLog::Result::TooLong:
        // A stop pressed meanwhile would wait behind it for longer than a reply may take.
        return tr("\"go\" sent nothing: the command is %1 characters long, and the line "
                  "carries at most %2 within the robot's half-second reply time. Shorten it "
                  "or send it in parts.")
            .arg(CommandExchange::frameCommand(body).size() - 2)
            .arg(CommandExchange::kMaxBodyLength);
    case ConsoleLog::Result::Refused:
        return tr("\"go\" sent nothing: it was refused.");
    default:
        return QString();
    }
}
