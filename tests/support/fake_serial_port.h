#pragma once

#include "serial_port.h"

#include <QByteArray>
#include <QStringList>
#include <functional>

// An in-process serial line: records what the program writes and delivers scripted input.
class FakeSerialPort : public SerialPort {
    Q_OBJECT
public:
    // Given each written frame, the bytes to deliver back (queued, so they arrive through the
    // event loop like real input); empty delivers nothing.
    using AutoReply = std::function<QByteArray(const QByteArray &written)>;

    using SerialPort::SerialPort;

    bool open(const QString &device) override {
        lastDevice = device;
        ++openCalls;
        if (failOpen) {
            error_ = QStringLiteral("Permission denied");
            return false;
        }
        open_ = true;
        ++opens;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool write(const QByteArray &bytes) override;
    QByteArray readAll() override {
        QByteArray out;
        out.swap(input_);
        return out;
    }
    QString errorString() const override { return error_; }
    qsizetype dropUnsent() override {
        ++dropUnsentCalls;
        return 0;
    }

    // Makes bytes available and signals them, at once.
    void deliver(const QByteArray &bytes) {
        input_ += bytes;
        emit dataArrived();
    }
    // Makes bytes available and signals them from the event loop.
    void deliverLater(const QByteArray &bytes);
    // Simulates the device going away.
    void hangUp(const QString &reason = QStringLiteral("Input/output error")) {
        open_ = false;
        error_ = reason;
        emit lost(reason);
    }
    void setAutoReply(AutoReply reply) { autoReply_ = std::move(reply); }

    QByteArray written() const { return written_; }
    QStringList writtenFrames() const { return frames_; }
    void clearWritten() {
        written_.clear();
        frames_.clear();
    }

    bool failOpen = false;
    QString lastDevice;
    int openCalls = 0; // every open(), failed or not
    int opens = 0;     // opens that succeeded
    int dropUnsentCalls = 0;

private:
    bool open_ = false;
    QString error_;
    QByteArray input_;
    QByteArray written_;
    QStringList frames_;
    AutoReply autoReply_;
};
