#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class CommandExchange;

// Waits for a lost device to come back: every half second one attempt to open the same path
// again (once the path exists), until it opens or the wait is cancelled. A timer paces the
// attempts, so the wait costs nothing between them. What the link then says to the robot is
// the caller's business.
class LinkReconnect : public QObject {
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 500;

    explicit LinkReconnect(CommandExchange &exchange, QObject *parent = nullptr);

    // Starts waiting for device; the first attempt comes one interval from now, as a device
    // that has just gone away is not back yet.
    void start(const QString &device);
    // Stops waiting; no further attempt is made.
    void cancel();

    bool waiting() const { return retry_.isActive(); }
    QString device() const { return device_; }
    // Attempts made since the last start.
    int attempts() const { return attempts_; }

    // The link's state in words while waiting.
    static QString waitingText(const QString &device);

signals:
    // The device is open again (the exchange is connected); the wait has ended.
    void reopened();

private:
    void attempt();

    CommandExchange &exchange_;
    QTimer retry_;
    QString device_;
    int attempts_ = 0;
};
