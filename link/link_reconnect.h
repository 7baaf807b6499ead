#pragma once

#include "device_identity.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class CommandExchange;

// Waits for a lost device to come back: every half second one attempt to open the same path
// again (once the path exists), until it opens or the wait is cancelled. A timer paces the
// attempts, so the wait costs nothing between them. Only the same device is opened: not a
// pseudo-terminal named by its number (another program may have that number now), nor an
// adapter whose serial number differs from the one seen when the device first opened. What
// the link then says to the robot is the caller's business.
class LinkReconnect : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 500;
    // What is at a path now; DeviceIdentity::of unless a test says otherwise.
    using Probe = std::function<DeviceIdentity(const QString &path)>;

    explicit LinkReconnect(CommandExchange &exchange, QObject *parent = nullptr);

    void setProbe(Probe probe) { probe_ = std::move(probe); }
    // The device has just opened at a start: a later wait for it opens only the same device.
    void deviceOpened(const QString &device);
    // A new run: no device has been seen yet, so the first one to open is the one.
    void forget() {
        seen_.reset();
        seenAt_.clear();
    }
    // Starts waiting for device; the first attempt comes one interval from now, as a device
    // that has just gone away is not back yet. A pseudo-terminal named directly is waited
    // for without attempts: only "Stop" ends the wait.
    void start(const QString &device);
    // Stops waiting; no further attempt is made.
    void cancel();

    bool waiting() const { return waiting_; }
    QString device() const { return device_; }
    // Attempts made since the last start.
    int attempts() const { return attempts_; }
    // The wait in words, for the status line.
    QString statusText() const { return status_; }

    // The link's state in words while waiting.
    static QString waitingText(const QString &device);
    static QString notReopenedText(const QString &device);
    static QString otherAdapterText(const QString &device, const QString &found,
                                    const QString &expected);

signals:
    // The device is open again (the exchange is connected); the wait has ended.
    void reopened();
    // statusText() has changed during the wait.
    void statusChanged(const QString &text);

private:
    void attempt();
    void setStatus(const QString &text);

    CommandExchange &exchange_;
    Probe probe_;
    QTimer retry_;
    QString device_;
    bool waiting_ = false;
    int attempts_ = 0;
    QString status_;
    // What the device was when it last opened, and its path then.
    std::optional<DeviceIdentity> seen_;
    QString seenAt_;
};
