#pragma once

#include "mqtt_options.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CalibrationInUse;
class DriveHold;
class MqttClient;
class NameGuard;
class RemoteDrive;
class RobotSession;
class TelemetryPublisher;
struct MqttMessage;

// A robot session's connection to an MQTT broker: the client, what is published, and remote
// driving when asked for; what a view shows of it, it tells by signals. It may end before the
// session or after it (then it has observed the session's scans and exchanges to the end).
//
// Whatever the options, it obeys the orders every program takes from the broker: a stop
// (robot-compass/NAME/stop, robot-compass/all/stop), the teacher's hold (robot-compass/NAME/hold,
// robot-compass/all/hold: retained; the gate every drive source passes refuses while held),
// and identify (robot-compass/NAME/identify); and it tells when another program is online under
// the same name, taking no remote drive command while it is.
class BrokerConnection : public QObject {
    Q_OBJECT
public:
    BrokerConnection(RobotSession &session, const MqttSettings &settings);
    ~BrokerConnection() override;

    MqttClient &client() { return *client_; }
    TelemetryPublisher &publisher() { return *publisher_; }
    DriveHold &hold() { return *hold_; }
    NameGuard &nameGuard() { return *guard_; }
    QString name() const { return name_; }
    QString brokerUrl() const { return brokerUrl_; }
    // Started with remote driving (--mqtt-drive).
    bool remoteDriving() const { return remote_ != nullptr; }
    // The words the broker's part of the status line says now (a hold, a conflict, a stop),
    // and whether they warn.
    QString noteText() const;
    bool noteWarns() const;
    // With remote driving: who drives now, and whether the remote side may ("Remote").
    QString driverText() const;
    bool remoteAllowed() const;
    // The "Remote" switch.
    void setRemoteAllowed(bool allowed);

signals:
    void brokerStateChanged();
    void noteChanged();
    void driverChanged();
    // Asked over the broker: show which robot this is, for a few seconds.
    void identifyRequested(const QString &name);

public:
    // Topics of every program: robot-compass/all/LEAF.
    static QString allTopic(const char *leaf);

    // How often the calibration's verdict in the status is worked out again, at most.
    static constexpr int kVerdictRefitMs = 5000;

private:
    static std::function<QString()> calibrationVerdict(const CalibrationInUse &control);
    void onMessages(const QList<MqttMessage> &messages);
    void stopOrder(const QByteArray &payload);
    void gateRefused(const QString &body, const QString &why);
    void holdChanged();
    void identify();
    void conflictChanged(bool conflict);

    QPointer<RobotSession> session_;
    QString name_;
    QString brokerUrl_;
    std::unique_ptr<NameGuard> guard_;
    std::unique_ptr<DriveHold> hold_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<TelemetryPublisher> publisher_;
    std::unique_ptr<RemoteDrive> remote_;
    QString lastOrder_;          // the last stop or release, for the status line
    QElapsedTimer refusedClock_; // since the last refusal told on "event"
    int refusedSinceEvent_ = 0;
};
