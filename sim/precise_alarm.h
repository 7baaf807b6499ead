#pragma once

#include <QObject>
#include <QtGlobal>

class QSocketNotifier;

// A one-shot alarm with nanosecond resolution. QTimer counts whole milliseconds, which
// would hold each paced byte up to a millisecond; the simulated line must keep 86.8 us a
// byte. Built on a timerfd watched by the event loop, so waiting still sleeps.
class PreciseAlarm : public QObject {
    Q_OBJECT
public:
    explicit PreciseAlarm(QObject *parent = nullptr);
    ~PreciseAlarm() override;

    // Fires once, this many nanoseconds from now (at once for zero or less).
    void start(qint64 delayNs);
    void stop();

signals:
    void fired();

private:
    void onReadable();

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
};
