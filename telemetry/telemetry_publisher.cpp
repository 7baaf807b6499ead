#include "telemetry_publisher.h"

#include "mqtt_client.h"
#include "telemetry_json.h"

#include <QDateTime>
#include <algorithm>

TelemetryPublisher::TelemetryPublisher(MqttClient &client, const QString &name, double rateHz,
                                       Sources sources, QObject *parent)
    : QObject(parent), client_(client), name_(name), intervalNs_(static_cast<qint64>(1e9 / rateHz)),
      sources_(std::move(sources)) {
    clock_.start();
    connect(&client_, &MqttClient::connected, this, &TelemetryPublisher::onConnected);
    rateSample_.setInterval(1000);
    connect(&rateSample_, &QTimer::timeout, this, &TelemetryPublisher::sampleRate);
    rateSample_.start();
}

QString TelemetryPublisher::topic(const QString &name, const char *leaf) {
    return QStringLiteral("robot-compass/%1/%2").arg(name, QLatin1String(leaf));
}

void TelemetryPublisher::send(const char *leaf, const QByteArray &payload, bool retain) {
    if (!client_.publish(topic(leaf), payload, retain))
        ++dropped_;
}

void TelemetryPublisher::scanDone(const ScanValues &scan) {
    ++scansThisSecond_;
    if (!scan.reading)
        return;
    ++readings_;
    // Offsets typed or clicked in the compass window are the calibration in use as well.
    if (scan.offsetX != lastOffsetX_ || scan.offsetY != lastOffsetY_) {
        lastOffsetX_ = scan.offsetX;
        lastOffsetY_ = scan.offsetY;
        calibrationChanged();
    }
    // On a fixed beat, so that scans a little early or late still give the full rate.
    const qint64 now = clock_.nsecsElapsed();
    if (now < dueNs_)
        return;
    dueNs_ = dueNs_ + intervalNs_ > now ? dueNs_ + intervalNs_ : now + intervalNs_;
    const std::optional<double> steering =
        sources_.steering ? sources_.steering(scan) : std::optional<double>();
    send("reading",
         telemetry_json::reading(scan, QDateTime::currentMSecsSinceEpoch(), readings_, steering),
         false);
    ++published_;
}

void TelemetryPublisher::linkEvent(LinkEvent event, const QString &detail) {
    publishEvent(QLatin1String(linkEventWord(event)), detail);
    statusChanged();
}

void TelemetryPublisher::publishEvent(const QString &what, const QString &text) {
    send("event", telemetry_json::event(QDateTime::currentMSecsSinceEpoch(), what, text), false);
}

void TelemetryPublisher::statusChanged() {
    const QByteArray status =
        telemetry_json::status(sources_.link(), sources_.port(), scansPerS_, instance_);
    if (status == lastStatus_)
        return;
    lastStatus_ = status;
    send("status", status, true);
}

void TelemetryPublisher::republishStatus() {
    lastStatus_.clear();
    statusChanged();
}

void TelemetryPublisher::calibrationChanged() {
    const QByteArray calibration = telemetry_json::calibration(sources_.calibration());
    if (calibration == lastCalibration_)
        return;
    lastCalibration_ = calibration;
    send("calibration", calibration, true);
}

void TelemetryPublisher::sampleRate() {
    scansPerS_ = scansThisSecond_;
    scansThisSecond_ = 0;
    statusChanged();
}

void TelemetryPublisher::onConnected() {
    // The retained topics as they are now, then what went missing meanwhile.
    const qint64 missed = std::exchange(dropped_, 0);
    lastStatus_.clear();
    lastCalibration_.clear();
    statusChanged();
    calibrationChanged();
    if (missed > 0)
        send("event",
             telemetry_json::event(
                 QDateTime::currentMSecsSinceEpoch(), QStringLiteral("dropped"),
                 tr("%1 messages were dropped while the broker was away").arg(missed), missed),
             false);
}
