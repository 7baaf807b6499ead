#pragma once

#include <QByteArray>
#include <QString>

// What a log or a publisher sees of the command exchange (see command_exchange.h), without
// the exchange itself.

// How one SendCommand ended.
enum class ExchangeOutcome {
    Replied,      // a reply frame arrived before the time ran out
    TimedOut,     // ten ticks of the time-out clock passed first
    NotConnected, // the link is not open: nothing was sent
    Lost,         // the line was lost (or the write failed) before a reply came
    Aborted,      // the program is quitting: the wait was ended without a reply
    Superseded,   // never sent: a later command took its place in the queue, or the closing
                  // sequence had begun (see CommandKind in command_exchange.h)
    TooLong,      // never sent: the line could not carry the frame within one reply time, so
                  // a stop behind it would wait longer than that (see kMaxFrameBytes)
};

// Told of everything that passes through the exchange, for a log: one call per command
// written to the line and one per command ended, however it ended.
class ExchangeObserver {
public:
    enum class LinkEvent {
        Opened,     // detail: the device
        OpenFailed, // detail: the device and why
        Greeting,   // detail: what the greeting's answer selected
        Closed,     // detail: none
        Lost,       // detail: why
    };
    virtual ~ExchangeObserver() = default;
    // Just before the frame is written; a write that fails ends the command as Lost.
    virtual void commandSent(const QByteArray &frame) = 0;
    // reply: the reply body when the outcome is Replied.
    virtual void commandEnded(const QByteArray &frame, ExchangeOutcome outcome,
                              const QString &reply) = 0;
    virtual void linkEvent(LinkEvent event, const QString &detail) = 0;

    // The event's word in the exchange log and on the broker ("link-opened", ...).
    static const char *linkEventWord(LinkEvent event) {
        switch (event) {
        case LinkEvent::Opened:
            return "link-opened";
        case LinkEvent::OpenFailed:
            return "link-open-failed";
        case LinkEvent::Greeting:
            return "link-greeting";
        case LinkEvent::Closed:
            return "link-closed";
        case LinkEvent::Lost:
            return "link-lost";
        }
        return "link";
    }
};
