#pragma once

#include "calibration_file.h"
#include "exchange_observer.h"
#include "publish_beat.h"
#include "scan_values.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class MessageSink;

// What the program publishes under robot-compass/NAME/: "reading" (a scan's reading, at most
// rateHz a second), "status" (retained: the link in words, the device, scans per second),
// "calibration" (retained: the calibration in use), "event" (the link's events and whatever
// else is told with publishEvent()). What cannot be sent while the broker is away is dropped
// and counted; the count goes to "event" once the broker is back, after the retained topics.
// Before the broker first answers, the events wait for it and the retained topics are sent
// once it does: only readings are lost then, and told as not sent before it answered.
class TelemetryPublisher : public QObject, public ScanObserver, public ExchangeObserver {
    Q_OBJECT
public:
    // Where the published state comes from.
    struct Sources {
        std::function<QString()> link; // the link's state in words
        std::function<QString()> port; // the device of the port in use
        std::function<calib::CalibrationRecord()> calibration;
        // The heading that steers for this scan, while an automatic mode runs.
        std::function<std::optional<double>(const ScanValues &)> steering;
        // For a room's view, each optional: who drives, the automatic mode that runs (empty:
        // none), the calibration's verdict.
        std::function<QString()> driver;
        std::function<QString()> automatic;
        std::function<QString()> verdict;
    };

    // The times it works by: a steady clock for the beat, the wall clock for the messages'
    // time stamps. The real ones unless a test sets others.
    struct Clocks {
        std::function<qint64()> steadyNs;
        std::function<qint64()> wallMs;
        static Clocks system();
    };

    TelemetryPublisher(MessageSink &client, const QString &name, double rateHz, Sources sources,
                       QObject *parent = nullptr);

    static QString topic(const QString &name, const char *leaf);
    QString topic(const char *leaf) const { return topic(name_, leaf); }

    // ScanObserver
    void scanDone(const ScanValues &scan) override;
    // ExchangeObserver: only the link's events are published.
    void commandSent(const QByteArray &) override {}
    void commandEnded(const QByteArray &, ExchangeOutcome, const QString &) override {}
    void linkEvent(LinkEvent event, const QString &detail) override;

    void publishEvent(const QString &what, const QString &text);
    // The status, when it differs from the last one published.
    void statusChanged();
    // The status again, even if unchanged (another program's took its place on the topic).
    void republishStatus();
    // The program's instance id, carried in the status.
    void setInstance(const QString &instance) { instance_ = instance; }
    // The calibration, when it differs from the last one published.
    void calibrationChanged();

    void setClocks(Clocks clocks) { clocks_ = std::move(clocks); }
    // Messages not sent since the broker went away.
    qint64 dropped() const { return dropped_; }
    qint64 readingsPublished() const { return published_; }

private:
    void onConnected();
    void send(const char *leaf, const QByteArray &payload, bool retain);
    void sampleRate();

    MessageSink &client_;
    QString name_;
    PublishBeat beat_;
    Sources sources_;
    Clocks clocks_ = Clocks::system();
    // Until the broker first answers, the events wait for it (a few, in order): the broker
    // was never away, and nothing of the link's story is lost.
    bool everConnected_ = false;
    QList<QByteArray> waitingEvents_;
    static constexpr int kMaxWaitingEvents = 64;
    qint64 readings_ = 0;
    qint64 published_ = 0;
    qint64 dropped_ = 0;
    QTimer rateSample_;
    int scansThisSecond_ = 0;
    int readingsThisSecond_ = 0;
    double scansPerS_ = 0;
    std::optional<double> readingShare_;
    QByteArray lastStatus_, lastCalibration_;
    QString instance_;
};
