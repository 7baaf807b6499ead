/*
 * Publishes scans, link events and the program's state through a message sink, each kind under its
 * own topic. Scans are counted as they come and their readings thinned by the beat; a one-second
 * timer turns the counts into rates and refreshes the status. Status and calibration go out when
 * their bytes differ from the last ones, and a new connection forgets those, so both are sent
 * afresh. What the sink does not take is sorted out in send() and told of in onConnected().
 */
#include "telemetry_publisher.h"

#include "message_sink.h"
#include "telemetry_json.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>

TelemetryPublisher::Clocks TelemetryPublisher::Clocks::system() {
    // Shared by the returned function and its copies, the timer lives as long as one of them does.
    auto steady = std::make_shared<QElapsedTimer>();
    steady->start();
    return {[steady] { return steady->nsecsElapsed(); },
            [] { return QDateTime::currentMSecsSinceEpoch(); }};
}

// rateHz must be above zero: 10 gives a beat of 100,000,000 ns. client is kept by reference and
// has to outlive the publisher.
TelemetryPublisher::TelemetryPublisher(MessageSink &client, const QString &name, double rateHz,
                                       Sources sources, QObject *parent)
    : QObject(parent), client_(client), name_(name), beat_(static_cast<qint64>(1e9 / rateHz)),
      sources_(std::move(sources)) {
    connect(&client_, &MessageSink::connected, this, &TelemetryPublisher::onConnected);
    rateSample_.setInterval(1000);
    connect(&rateSample_, &QTimer::timeout, this, &TelemetryPublisher::sampleRate);
    rateSample_.start();
}

QString TelemetryPublisher::topic(const QString &name, const char *leaf) {
    return QStringLiteral("robot-compass/%1/%2").arg(name, QLatin1String(leaf));
}

// Before the first connection up to 64 events wait; a 65th is counted as dropped, as is each
// reading.
void TelemetryPublisher::send(const char *leaf, const QByteArray &payload, bool retain) {
    if (client_.publish(topic(leaf), payload, retain))
        return;
    if (everConnected_) {
        ++dropped_;
        return;
    }
    // Not yet connected: the retained topics go out at the connection anyway.
    if (qstrcmp(leaf, "event") == 0 && waitingEvents_.size() < kMaxWaitingEvents)
        waitingEvents_.append(payload);
    else if (!retain)
        ++dropped_;
}

void TelemetryPublisher::scanDone(const ScanValues &scan) {
    ++scansThisSecond_;
    if (!scan.reading)
        return;
    ++readingsThisSecond_;
    // Counted before the beat decides: with 20 evenly spaced readings a second and a rate of 10,
    // the published n runs 1, 3, 5.
    ++readings_;
    // On a fixed beat, so that scans a little early or late still give the full rate.
    if (!beat_.take(clocks_.steadyNs()))
        return;
    const std::optional<double> steering =
        sources_.steering ? sources_.steering(scan) : std::optional<double>();
    send("reading", telemetry_json::reading(scan, clocks_.wallMs(), readings_, steering), false);
    ++published_;
}

void TelemetryPublisher::linkEvent(LinkEvent event, const QString &detail) {
    publishEvent(QLatin1String(linkEventWord(event)), detail);
    statusChanged();
}

void TelemetryPublisher::publishEvent(const QString &what, const QString &text) {
    send("event", telemetry_json::event(clocks_.wallMs(), what, text), false);
}

void TelemetryPublisher::statusChanged() {
    // link and port are called below without this check, so they must be set.
    const auto ask = [](const std::function<QString()> &source) {
        return source ? source() : QString();
    };
    const telemetry_json::StatusDetails details{readingShare_, ask(sources_.driver),
                                                ask(sources_.automatic), ask(sources_.verdict)};
    const QByteArray status =
        telemetry_json::status(sources_.link(), sources_.port(), scansPerS_, details, instance_);
    if (status == lastStatus_)
        return;
    // Noted whether or not the send succeeds: onConnected() clears it, so a status lost meanwhile
    // is replaced then.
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
    // The timer's interval is one second, so the count is the rate. 18 readings in 20 scans give a
    // share of 0.9.
    scansPerS_ = scansThisSecond_;
    // No share without a scan: nothing was asked, so nothing failed.
    readingShare_ = scansThisSecond_ > 0
                        ? std::optional<double>(double(readingsThisSecond_) / scansThisSecond_)
                        : std::nullopt;
    scansThisSecond_ = 0;
    readingsThisSecond_ = 0;
    statusChanged();
}

void TelemetryPublisher::onConnected() {
    // The retained topics as they are now, then what went missing meanwhile.
    const bool first = !std::exchange(everConnected_, true);
    // Taken and zeroed before anything is sent, so a loss during the sends below counts towards
    // the next report.
    const qint64 missed = std::exchange(dropped_, 0);
    lastStatus_.clear();
    lastCalibration_.clear();
    statusChanged();
    calibrationChanged();
    // The list is emptied before the loop, and everConnected_ is already true, so an event that
    // fails again is counted as dropped and not queued a second time.
    for (const QByteArray &event : std::exchange(waitingEvents_, {}))
        send("event", event, false);
    if (missed > 0)
        send("event",
             telemetry_json::event(
                 clocks_.wallMs(), QStringLiteral("dropped"),
                 first
                     ? tr("%1 messages were not sent before the broker first answered").arg(missed)
                     : tr("%1 messages were dropped while the broker was away").arg(missed),
                 missed),
             false);
}
