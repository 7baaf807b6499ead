#pragma once

#include "failure_text.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// The serial line as the link sees it: open a device at the robot's fixed line settings
// (115200 baud, 8 data bits, no parity, 1 stop bit, no flow control), write bytes, read
// whatever has arrived. Implemented over QSerialPort for the real line and by a fake in tests.
class SerialPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SerialPort() override = default;

    // Opens the device; input that was pending before the open is discarded.
    virtual bool open(const QString &device) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Queues all bytes for sending; false when the port is not open or the write failed.
    virtual bool write(const QByteArray &bytes) = 0;
    // Bytes write() took that have not yet left for the robot: still waiting in the program
    // for the device to take them, or in the device's own output queue where it tells (a
    // UART does, a pseudo-terminal does not). 0 where the port cannot tell.
    virtual qsizetype pendingBytes() const { return 0; }
    // Drops the bytes still waiting in the program for the device to take them, and closes
    // the frame that the bytes taken before leave open ("]" for each "[" open), so that
    // the next frame written is one of its own. Returns how many bytes were dropped.
    virtual qsizetype dropUnsent() { return 0; }
    // Everything received and not yet read; possibly nothing.
    virtual QByteArray readAll() = 0;
    // Why the last open failed, or why the line was lost.
    virtual QString errorString() const = 0;
    // What kind of failure the last open was, where the port can tell.
    virtual OpenFailure openFailure() const { return OpenFailure::Other; }
    // With OpenFailure::InUse: the process id of the program that has the device, 0 if unknown.
    virtual qint64 holderPid() const { return 0; }

signals:
    // Bytes have arrived (or may have: readers must cope with finding none).
    void dataArrived();
    // The device went away or failed. Reported once; the port is already closed.
    void lost(const QString &reason);
};
