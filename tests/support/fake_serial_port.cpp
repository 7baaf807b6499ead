#include "fake_serial_port.h"

#include <QTimer>

bool FakeSerialPort::write(const QByteArray &bytes) {
    if (!open_)
        return false;
    written_ += bytes;
    frames_.append(QString::fromLatin1(bytes));
    if (autoReply_) {
        const QByteArray reply = autoReply_(bytes);
        if (!reply.isEmpty())
            deliverLater(reply);
    }
    return true;
}

void FakeSerialPort::deliverLater(const QByteArray &bytes) {
    // A real timer, not a posted event: posted events queued before a handler that waits
    // are not delivered inside its wait, while input and timers are.
    QTimer::singleShot(1, this, [this, bytes] { deliver(bytes); });
}
