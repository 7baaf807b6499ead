#pragma once

#include "fleet_commander.h"
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "telemetry_json.h"

#include <QTest>
#include <memory>

// A broker with logins and an ACL in which "teacher" may stop, hold and identify every robot
// and "viewer" may only read, and robots on it as their programs publish them.
struct FleetBrokerRig {
    FleetBrokerRig() : broker(MqttBroker::Options{true, false}) {
        broker.addUser({"teacher", "topic read robot-compass/#\n"
                                   "topic write robot-compass/+/stop\n"
                                   "topic write robot-compass/+/hold\n"
                                   "topic write robot-compass/+/identify\n"});
    }

    static BrokerUrl url(const MqttBroker &broker) {
        QString error;
        return *BrokerUrl::parse(broker.url(), &error);
    }

    // A robot's program, as far as the broker sees it: its retained status, with its will.
    MqttClient &addRobot(const QString &name) {
        MqttClient::Settings s;
        s.broker = url(broker);
        s.clientId = QStringLiteral("robot-compass-%1").arg(name);
        QString error;
        s.login = BrokerLogin::read(broker.authFile(QStringLiteral("robot")), &error);
        s.willTopic = QStringLiteral("robot-compass/%1/status").arg(name);
        s.willPayload = telemetry_json::offline();
        robots.push_back(std::make_unique<MqttClient>(s));
        MqttClient &client = *robots.back();
        QObject::connect(&client, &MqttClient::connected, &client, [&client, name] {
            client.publish(QStringLiteral("robot-compass/%1/status").arg(name),
                           telemetry_json::status(
                               QStringLiteral("Connected to /dev/pts/3"),
                               QStringLiteral("/dev/pts/3"), 10.0,
                               {1.0, QStringLiteral("local"), QString(), QStringLiteral("good")}),
                           true);
            client.publish(QStringLiteral("robot-compass/%1/reading").arg(name),
                           R"({"n":1,"heading":0,"bearing":90})");
        });
        client.start();
        return client;
    }

    std::unique_ptr<FleetCommander> view(const QString &user) {
        FleetCommander::Settings s;
        s.broker = url(broker);
        QString error;
        s.login = BrokerLogin::read(broker.authFile(user), &error);
        s.name = user + QStringLiteral("-view");
        auto commander = std::make_unique<FleetCommander>(s);
        commander->start();
        return commander;
    }

    // The probe has been answered: the rights are known.
    static bool rightsKnown(const FleetCommander &commander) {
        return QTest::qWaitFor(
            [&] {
                return commander.rights().right(fleet_topics::Command::Identify) !=
                       FleetRights::Right::Unknown;
            },
            5000);
    }

    MqttBroker broker;
    std::vector<std::unique_ptr<MqttClient>> robots;
};
