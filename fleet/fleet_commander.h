#pragma once

#include "fleet_model.h"
#include "fleet_rights.h"
#include "fleet_topics.h"
#include "mqtt_client.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <memory>

// The room's view's connection to the broker: reads every robot into the model and sends
// stop, hold and identify (at QoS 1 under MQTT 5, so that the broker's refusal comes back
// with its reason and the rights follow it). Free of widgets: the window and the web page
// both show and use it.
class FleetCommander : public QObject {
    Q_OBJECT
public:
    struct Settings {
        BrokerUrl broker;
        std::optional<BrokerLogin> login;
        QString caFile;
        QString name; // the view's own name: the client id and the "by" of what it sends
    };

    explicit FleetCommander(Settings settings, QObject *parent = nullptr);
    ~FleetCommander() override;

    void start();

    FleetModel &model() { return model_; }
    const FleetRights &rights() const { return rights_; }
    MqttClient &client() { return *client_; }
    const QString &name() const { return settings_.name; }

    // Each false, with why in lastMessage(), when it could not be sent.
    bool stop(const QString &robot);
    bool stopAll() { return stop(fleet_topics::kAll); }
    bool identify(const QString &robot);
    // Holds the robot (retained {"by":NAME}) or, when its own hold holds it, clears the hold.
    bool toggleHold(const QString &robot);
    bool hold(const QString &robot, bool on);

    // What was last sent or refused, in words, for the window's message line.
    QString lastMessage() const { return lastMessage_; }

signals:
    void message(const QString &text);
    // The broker's connection changed (stateText()).
    void stateChanged();

private:
    bool send(fleet_topics::Command command, const QString &robot, const QByteArray &payload,
              bool retain, const QString &what);
    void probe();
    void onAnswer(int id, int reasonCode, const QString &reason);
    void say(const QString &text);

    struct Pending {
        fleet_topics::Command command;
        QString what; // empty: a probe
    };

    Settings settings_;
    std::unique_ptr<MqttClient> client_;
    FleetModel model_;
    FleetRights rights_;
    QHash<int, Pending> pending_;
    QString lastMessage_;
};
