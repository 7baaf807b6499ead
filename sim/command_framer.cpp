/*
 * Collects command bodies byte by byte; depth_ and body_ persist between calls, so "[a" followed
 * by "b]" yields "ab" on the second call.
 */
#include "command_framer.h"

QList<QByteArray> CommandFramer::feed(const QByteArray &bytes) {
    QList<QByteArray> bodies;
    for (const char c : bytes) {
        if (c == '[') {
            if (depth_ > 0)
                body_ += c;
            ++depth_;
        } else if (c == ']') {
            if (depth_ == 0)
                continue;
            --depth_;
            if (depth_ == 0) {
                bodies.append(body_);
                body_.clear();
            } else {
                body_ += c;
            }
        } else if (depth_ > 0) {
            body_ += c;
        }
        // After the drop, the rest of that command counts as outside bytes until the next "[".
        if (body_.size() > MaxBodyLength) {
            body_.clear();
            depth_ = 0;
        }
    }
    return bodies;
}
