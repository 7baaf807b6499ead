#pragma once

#include "auth_file.h"
#include "fleet_commander.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHostAddress>
#include <QList>
#include <optional>

// What --fleet asks for: the view's connection (with --mqtt-auth, --mqtt-ca and --mqtt-name
// as the program's own) and, with --fleet-http, the web page's port, address and login.
struct FleetSettings {
    FleetCommander::Settings view;
    int httpPort = -1; // -1: no web page
    QHostAddress httpAddress = QHostAddress::LocalHost;
    std::optional<BrokerLogin> httpLogin;
    // HTTPS: the certificate and its key (PEM); a page on another address needs them.
    QString httpCert, httpKey;
};

class FleetOptions {
public:
    FleetOptions();
    QList<QCommandLineOption> options() const;

    // Nothing in *settings without --fleet (the other --fleet options then are an error).
    // With --fleet, the options of a robot's run (--start, --record, --mqtt, ...) are one.
    bool read(const QCommandLineParser &parser, std::optional<FleetSettings> *settings,
              QString *error) const;

    static QString defaultName();

private:
    QCommandLineOption fleet_, http_, address_, auth_, cert_, key_;
};
