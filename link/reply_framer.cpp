#include "reply_framer.h"

bool ReplyFramer::feed(const QByteArray &bytes) {
    bool replied = false;
    for (const char byte : bytes) {
        const QChar c = QChar::fromLatin1(byte);
        if (c == QLatin1Char('<')) {
            replyBuf_.clear();
        } else if (c == QLatin1Char('>')) {
            reply_ = replyBuf_;
            replied = true;
            if (!reply_.isEmpty())
                ++repliesSeen_;
        } else if (replyBuf_.size() < kMaxReplyBuf) {
            // Beyond the bound the rest of the frame is dropped, not its start: a sensor
            // reply is read from its first characters, whatever padding follows them.
            replyBuf_.append(c);
        }
    }
    return replied;
}
