#pragma once

#include "broker_controls.h"
#include "mqtt_options.h"
#include "port_map.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class CalibrationControl;
class Form1;
class MqttClient;
class RemoteDrive;
class TelemetryPublisher;

// The main window's connection to an MQTT broker: the client, what is published, remote
// driving when asked for, and their controls in the status line. It may end before the
// window or after it (then it has observed the window's scans and exchanges to the end).
class BrokerConnection : public QObject {
    Q_OBJECT
public:
    // ports: how port numbers map to devices, for the status topic.
    BrokerConnection(Form1 &form, const MqttSettings &settings, const PortMap &ports);
    ~BrokerConnection() override;

    MqttClient &client() { return *client_; }
    TelemetryPublisher &publisher() { return *publisher_; }
    BrokerControls *controls() const { return controls_.data(); }

    // How often the calibration's verdict in the status is worked out again, at most.
    static constexpr int kVerdictRefitMs = 5000;

private:
    void showBroker();
    static std::function<QString()> calibrationVerdict(const CalibrationControl &control);

    QPointer<Form1> form_;
    PortMap ports_;
    std::unique_ptr<MqttClient> client_;
    std::unique_ptr<TelemetryPublisher> publisher_;
    std::unique_ptr<RemoteDrive> remote_;
    QPointer<BrokerControls> controls_; // in the status line: goes with the window
};
