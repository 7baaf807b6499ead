#pragma once

#include <QByteArray>
#include <QString>

// Assembles reply frames "<body>" from the characters received on the line.
// "<" starts a frame (the collected text is emptied), ">" ends one (the reply becomes the
// collected text, which is kept), anything else is collected. Characters between frames are
// therefore discarded by the next "<".
class ReplyFramer {
public:
    // The collected text keeps only its first this many characters, so a peer that never
    // sends "<" or ">" cannot make it grow without bound.
    static constexpr int kMaxReplyBuf = 4096;

    // Feeds received bytes (Latin-1: one byte, one character). Returns true when at least
    // one ">" was seen, i.e. reply() was (re)assigned.
    bool feed(const QByteArray &bytes);

    const QString &reply() const { return reply_; }
    // How many replies with a body have ended so far: each is one command answered.
    int repliesSeen() const { return repliesSeen_; }
    const QString &replyBuf() const { return replyBuf_; }
    void clearReply() { reply_.clear(); }
    // Restores the reply an exchange saw, after other exchanges in between overwrote it.
    void setReply(const QString &reply) { reply_ = reply; }

private:
    QString reply_;
    QString replyBuf_;
    int repliesSeen_ = 0;
};
