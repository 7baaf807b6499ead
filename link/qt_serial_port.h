#pragma once

#include "device_lock.h"
#include "serial_port.h"

#include <QSerialPort>

// The real serial line, over QSerialPort.
//
// Qt 6.4's QSerialPort reports a hang-up (USB adapter pulled, pseudo-terminal master closed)
// as an endless stream of errorOccurred signals while isOpen() stays true; the port is
// therefore closed at the first real error and the loss reported once. It also keeps input
// that was pending before the open, which is flushed here.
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

private:
    void onError(QSerialPort::SerialPortError error);

    QSerialPort port_;
    QString error_;
    OpenFailure openFailure_ = OpenFailure::Other;
    DeviceLock lock_;
};
