#pragma once

#include "device_lock.h"
#include "serial_port.h"

#include <QByteArray>
#include <QSerialPort>

class QSocketNotifier;

// The real serial line, over QSerialPort.
//
// Qt 6.4's QSerialPort reports a hang-up (USB adapter pulled, pseudo-terminal master closed)
// as an endless stream of errorOccurred signals while isOpen() stays true; the port is
// therefore closed at the first real error and the loss reported once. It also keeps input
// that was pending before the open, which is flushed here.
//
// Writing is done here, not by QSerialPort: a full line (a pseudo-terminal nobody reads, a
// USB adapter's small buffer) makes write(2) return EAGAIN, which QSerialPort 6.4 reports as
// a write error, where it is only backpressure. The bytes the descriptor does not take yet
// wait here, in order, and go as soon as it can take more; only a real error is a loss. So
// every frame goes out whole and the next one starts only after its last byte.
class QtSerialPort : public SerialPort {
    Q_OBJECT
public:
    explicit QtSerialPort(QObject *parent = nullptr);
    ~QtSerialPort() override;

    bool open(const QString &device) override;
    void close() override;
    bool isOpen() const override;
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override;
    QString errorString() const override { return error_; }
    OpenFailure openFailure() const override { return openFailure_; }
    qint64 holderPid() const override { return lock_.holder(); }

    // Bytes written by write() that the device has not taken yet.
    qsizetype unsentBytes() const { return outgoing_.size() - sent_; }
    // Those, and the bytes in the device's output queue (TIOCOUTQ).
    qsizetype pendingBytes() const override;
    qsizetype dropUnsent() override;

private:
    void onError(QSerialPort::SerialPortError error);
    // Hands the descriptor as much of the waiting bytes as it takes now; returns 0, or the
    // errno of a write that failed (EAGAIN is no failure: the rest waits for room).
    int sendPending();
    // The same, reporting a failure as the line's loss; false then.
    bool sendOrFail();
    // Tells the emergency stop how far the bytes on the line leave a frame open.
    void countBrackets(const char *data, qsizetype size);
    // The port failed: closes it and reports the loss once.
    void fail(const QString &reason);
    void closeDevice();

    QSerialPort port_;
    QString error_;
    OpenFailure openFailure_ = OpenFailure::Other;
    DeviceLock lock_;
    QByteArray outgoing_;                 // bytes written and not yet all taken by the descriptor
    qsizetype sent_ = 0;                  // how many of them it has taken
    QSocketNotifier *writable_ = nullptr; // while bytes wait: the descriptor takes more
    int openBrackets_ = 0;                // "[" the robot has received and not yet seen closed
};
