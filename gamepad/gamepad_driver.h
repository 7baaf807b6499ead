#pragma once

#include "pad_drive.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class SdlGamepad;

// Drives the robot from a gamepad: reads it every kPollMs on the thread it lives on (a timer,
// no busy loop) and hands each drive or stop that PadDrive decides to send(). Making one
// starts SDL; finish() stops a drive under way before it goes.
class GamepadDriver : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 20;

    struct Hooks {
        std::function<pad::Limits()> limits;
        // Sends the command as the drive pad does; false when it could not (no link).
        std::function<bool(const pad::Command &)> send;
    };

    explicit GamepadDriver(Hooks hooks, QObject *parent = nullptr);
    ~GamepadDriver() override;

    // Why SDL did not start; empty when it did.
    QString error() const;
    // The pad in use; empty while none is plugged in.
    QString padName() const { return padName_; }
    bool driving() const { return drive_.driving(); }
    // Stops the robot if the pad is driving it, and polls no more.
    void finish();

signals:
    void padChanged(const QString &name);

private:
    void poll();

    Hooks hooks_;
    std::unique_ptr<SdlGamepad> sdl_;
    pad::PadDrive drive_;
    QTimer timer_;
    QElapsedTimer clock_;
    QString padName_;
};
