#pragma once

#include <QByteArray>
#include <QList>

// Cuts the host's byte stream into command bodies. A command is "[" body "]" where the body
// may hold brackets of its own ("[[iC0?6]]" carries the body "[iC0?6]"), so the outermost
// pair is found by counting depth. Bytes outside any command are dropped.
class CommandFramer {
public:
    // A body that grows past this without closing is dropped, so a stray "[" cannot make
    // the framer hoard the rest of the stream.
    static constexpr qsizetype MaxBodyLength = 1024;

    // Feeds received bytes (any split) and returns the bodies they completed, in order.
    QList<QByteArray> feed(const QByteArray &bytes);

    bool insideCommand() const { return depth_ > 0; }
    // Forgets a command begun and not finished (its host has gone).
    void reset() {
        body_.clear();
        depth_ = 0;
    }

private:
    QByteArray body_;
    int depth_ = 0;
};
