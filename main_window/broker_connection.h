#pragma once

#include "broker_controls.h"
#include "mqtt_options.h"
#include "port_map.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CalibrationInUse;
class DriveHold;
class Form1;
class MqttClient;
class NameGuard;
class RemoteDrive;
class TelemetryPublisher;
struct MqttMessage;

// The main window's connection to an MQTT broker: the client, what is published, remote
// driving when asked for, and their controls in the status line. It may end before the
// window or after it (then it has observed the window's scans and exchanges to the end).
//
// Whatever the options, it obeys the orders every program takes from the broker: a stop
// (robot-compass/NAME/stop, robot-compass/all/stop), the teacher's hold (robot-compass/NAME/hold,
// robot-compass/all/hold: retained; the gate every drive source passes refuses while held),
// and identify (robot-compass/NAME/identify); and it tells when another program is online under
// the same name, taking no remote drive command while it is.
class BrokerConnection : public QObject {
    Q_OBJECT
public:
    // ports: how port numbers map to devices, for the status topic.
    BrokerConnection(Form1 &form, const MqttSettings &settings, const PortMap &ports);
    ~BrokerConnection() override;

    MqttClient &client() { return *client_; }
    TelemetryPublisher &publisher() { return *publisher_; }
    BrokerControls *controls() const { return controls_.data(); }
    DriveHold &hold() { return *hold_; }
    NameGuard &nameGuard() { return *guard_; }
    // The words the broker's part of the status line says now (a hold, a conflict, a stop).
    QString noteText() const;

    // Topics of every program: robot-compass/all/LEAF.
    static QString allTopic(const char *leaf);

    // How often the calibration's verdict in the status is worked out again, at most.
    static constexpr int kVerdictRefitMs = 5000;

private:
    void showBroker();
    static std::function<QString()> calibrationVerdict(const CalibrationInUse &control);
    void onMessages(const QList<MqttMessage> &messages);
    void stopOrder(const QByteArray &payload);
    void gateRefused(const QString &body, const QString &why);
    void holdChanged();
    void identify();
    void conflictChanged(bool conflict);
    void showNote();

    QPointer<Form1> form_;
    PortMap ports_;
    QString name_;
    std::unique_ptr<NameGuard> guard_;
    std::unique_ptr<DriveHold> hold_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<TelemetryPublisher> publisher_;
    std::unique_ptr<RemoteDrive> remote_;
    QPointer<BrokerControls> controls_; // in the status line: goes with the window
    QString lastOrder_;                 // the last stop or release, for the status line
    QElapsedTimer refusedClock_;        // since the last refusal told on "event"
    int refusedSinceEvent_ = 0;
};
