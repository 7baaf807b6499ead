/*
 * Turns exchanges and link events into timed lines in one record file. The observer methods each
 * pick an event word and its bytes, then meet in write(), which formats the line in a reused
 * buffer and passes it on. Before open() succeeds, and after stop() or a failed write, events are
 * dropped silently.
 */
#include "exchange_log.h"

#include "trace_line.h"

ExchangeLog::ExchangeLog(QObject *parent) : QObject(parent) {}

bool ExchangeLog::open(const QString &path, RecordFile::Mode mode, QString *error) {
    return file_.open(path, mode, error);
}

const char *ExchangeLog::outcomeWord(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::Replied:
        return "replied";
    case ExchangeOutcome::TimedOut:
        return "timed-out";
    case ExchangeOutcome::NotConnected:
        return "not-connected";
    case ExchangeOutcome::Lost:
        return "lost";
    case ExchangeOutcome::Aborted:
        return "quitting";
    case ExchangeOutcome::Superseded:
        return "superseded";
    case ExchangeOutcome::TooLong:
        return "too-long";
    }
    // Reached only by a value outside the cases above.
    return "ended";
}

void ExchangeLog::commandSent(const QByteArray &frame) {
    write("cmd", frame);
}

void ExchangeLog::commandEnded(const QByteArray &frame, ExchangeOutcome outcome,
                               const QString &reply) {
    // Only a replied exchange logs its reply: frame "[x]" answered by "12" gives "[x] <12>", any
    // other outcome just "[x]".
    if (outcome != ExchangeOutcome::Replied) {
        write(outcomeWord(outcome), frame);
        return;
    }
    // Replies are bytes on the line, one character each (the framer reads them as Latin-1).
    write(outcomeWord(outcome), frame + " <" + reply.toLatin1() + '>');
}

void ExchangeLog::linkEvent(LinkEvent event, const QString &detail) {
    write(linkEventWord(event), detail.toUtf8());
}

void ExchangeLog::write(const char *event, const QByteArray &text) {
    if (!file_.isOpen())
        return;
    line_.resize(0); // keeps its capacity: no allocation once lines have reached their length
    traceline::append(line_, traceline::nowMicros(), event, text);
    QString error;
    // A failed write has already closed the file, so failed() is emitted once and later events
    // stop at the isOpen() check. The failure kind outlasts the close, which lets keptText() still
    // use it.
    if (!file_.write(line_.constData(), static_cast<std::size_t>(line_.size()), &error))
        emit failed(
            QStringLiteral("Exchange log stopped: %1. %2; the run goes on.")
                .arg(error, RecordFile::keptText(file_.failure(), QStringLiteral("lines"))));
}
