#pragma once

#include "auth_file.h"
#include "broker_url.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <optional>

// What the --mqtt options ask for.
struct MqttSettings {
    BrokerUrl broker;
    QString name; // the robot's name in the topics
    std::optional<BrokerLogin> login;
    double rateHz = 10;
    QString caFile;
    bool drive = false;
    int deadmanMs = 500;
};

// The --mqtt options of the command line and how they are read.
class MqttOptions {
public:
    MqttOptions();
    QList<QCommandLineOption> options() const;

    // Nothing in *settings without --mqtt (the other options then are an error). port: the
    // robot's port number for the default name (--start's, else 1).
    bool read(const QCommandLineParser &parser, int port, std::optional<MqttSettings> *settings,
              QString *error) const;

    // The host name and the port number: "lab-pc-2".
    static QString defaultName(int port);
    // Whether the MQTT library takes name in the client id and the topics; why not in words.
    static bool checkName(const QString &name, QString *why);
    static constexpr qsizetype kMaxNameBytes = 256;

private:
    QCommandLineOption url_, name_, auth_, rate_, ca_, drive_, deadman_;
};
