/*
 * Turns the command line into the settings of a fleet view, or leaves them alone when --fleet is
 * absent. The object holds the option definitions: options() hands them to a parser, and read()
 * later looks the same ones up in it. read() checks stray options first, then the broker
 * connection, then the web page, and stops at the first fault with one message in *error. Values
 * gather in a local copy, so *settings changes only once the whole command line has passed. The
 * parser must also know the options that read() looks up by name, such as mqtt-name and start.
 */
#include "fleet_options.h"

#include "mqtt_options.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

FleetOptions::FleetOptions()
    : fleet_(QStringLiteral("fleet"),
             QStringLiteral("Open the fleet view instead of a robot's window: every robot on the "
                            "MQTT broker at URL as a tile (name, compass, link, scans, "
                            "calibration, who drives, when last heard) with \"Stop\", \"Hold\" "
                            "and \"Identify\", and \"Stop all\" (Space). Logs in with "
                            "--mqtt-auth; --mqtt-name names the view (default fleet-HOST)."),
             QStringLiteral("URL")),
      http_(QStringLiteral("fleet-http"),
            QStringLiteral("With --fleet: serve the same view as a web page on 127.0.0.1 port "
                           "PORT, live; its buttons work after a login with the user name and "
                           "password of --fleet-http-auth."),
            QStringLiteral("PORT")),
      address_(QStringLiteral("fleet-http-address"),
               QStringLiteral("With --fleet-http: listen on ADDRESS instead of 127.0.0.1."),
               QStringLiteral("ADDRESS")),
      auth_(QStringLiteral("fleet-http-auth"),
            QStringLiteral("With --fleet-http: the web page's user name (first line) and password "
                           "(second line); FILE must be readable by its owner only."),
            QStringLiteral("FILE")),
      cert_(QStringLiteral("fleet-http-cert"),
            QStringLiteral("With --fleet-http: serve the page over HTTPS with the certificate in "
                           "FILE (PEM); needed with --fleet-http-address."),
            QStringLiteral("FILE")),
      key_(QStringLiteral("fleet-http-key"),
           QStringLiteral(
               "With --fleet-http-cert: the certificate's private key (PEM, unencrypted); "
               "FILE must be readable by its owner only."),
           QStringLiteral("FILE")) {}

QList<QCommandLineOption> FleetOptions::options() const {
    return {fleet_, http_, address_, auth_, cert_, key_};
}

// Keeps the host name up to its first dot and turns each character outside letters, digits, "_"
// and "-" into "_": "desk#3.lan" gives "fleet-desk_3". An empty host name gives "fleet-view", so
// the result passes the check that read() makes on names.
QString FleetOptions::defaultName() {
    QString host = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QStringLiteral("fleet-%1").arg(host.isEmpty() ? QStringLiteral("view") : host);
}

bool FleetOptions::read(const QCommandLineParser &parser, std::optional<FleetSettings> *settings,
                        QString *error) const {
    if (!parser.isSet(fleet_)) {
        // With several stray options the first in this list is reported, whatever their order on
        // the command line.
        for (const QCommandLineOption &option : {http_, address_, auth_, cert_, key_}) {
            if (parser.isSet(option)) {
                *error = QStringLiteral("--%1 needs --fleet URL").arg(option.names().constFirst());
                return false;
            }
        }
        // Success without touching *settings: an optional passed in empty stays empty, which tells
        // the caller to run without the view.
        return true;
    }
    // The view has no robot: what belongs to a robot's run does not go with it.
    for (const char *name : {"port", "start", "record", "log", "calibration", "mqtt", "mqtt-rate",
                             "mqtt-drive", "mqtt-deadman", "mqtt-ha"}) {
        // Asked by name, as these options are not members here. mqtt-auth, mqtt-ca and mqtt-name
        // are not in the list because the view uses them itself, further down.
        if (parser.isSet(QLatin1String(name))) {
            *error = QStringLiteral("--%1 belongs to a robot's run, not to --fleet, which has no "
                                    "robot of its own")
                         .arg(QLatin1String(name));
            return false;
        }
    }
    FleetSettings s;
    QString why;
    const std::optional<BrokerUrl> broker = BrokerUrl::parse(parser.value(fleet_), &why);
    if (!broker) {
        *error = QStringLiteral("--fleet: %1").arg(why);
        return false;
    }
    s.view.broker = *broker;
    // A name given by the user is taken as it stands, not cleaned as the default is, so the check
    // below can refuse it.
    s.view.name = parser.isSet(QStringLiteral("mqtt-name"))
                      ? parser.value(QStringLiteral("mqtt-name"))
                      : defaultName();
    // "/" separates topic levels in MQTT, and "+" and "#" are wildcards. "room-2" passes; "room
    // 2", "a/b" and an empty value are refused.
    if (s.view.name.isEmpty() ||
        s.view.name.contains(QRegularExpression(QStringLiteral("[/+#\\s]")))) {
        *error = QStringLiteral("--mqtt-name: \"%1\" must be one word without \"/\", \"+\" or "
                                "\"#\"")
                     .arg(s.view.name);
        return false;
    }
    if (parser.isSet(QStringLiteral("mqtt-auth"))) {
        // An empty optional means failure, with the cause in why. Without --mqtt-auth the login
        // stays unset, which is no error.
        s.view.login = BrokerLogin::read(parser.value(QStringLiteral("mqtt-auth")), &why);
        if (!s.view.login) {
            *error = QStringLiteral("--mqtt-auth: %1").arg(why);
            return false;
        }
    }
    if (parser.isSet(QStringLiteral("mqtt-ca"))) {
        s.view.caFile = parser.value(QStringLiteral("mqtt-ca"));
        // A CA file only matters to a TLS connection. The flag comes from the parsed URL, so the
        // broker must be set before this check.
        if (!s.view.broker.tls) {
            *error = QStringLiteral("--mqtt-ca needs an mqtts:// broker address");
            return false;
        }
    }
    // The view alone is complete here: httpPort stays -1, and options that only shape the page are
    // refused rather than ignored.
    if (!parser.isSet(http_)) {
        for (const QCommandLineOption &option : {address_, auth_, cert_, key_}) {
            if (parser.isSet(option)) {
                *error =
                    QStringLiteral("--%1 needs --fleet-http PORT").arg(option.names().constFirst());
                return false;
            }
        }
        *settings = s;
        return true;
    }
    bool ok = false;
    // ok turns false for text that is not a whole number or does not fit an int. "8080" passes;
    // "80a", "0" and "65536" are refused.
    s.httpPort = parser.value(http_).toInt(&ok);
    if (!ok || s.httpPort < 1 || s.httpPort > 65535) {
        *error = QStringLiteral("--fleet-http: \"%1\" is not a port from 1 to 65535")
                     .arg(parser.value(http_));
        return false;
    }
    if (parser.isSet(address_)) {
        // QHostAddress parses numeric addresses and looks up no host names, so "localhost" gives a
        // null address and is refused. Without the option the address stays LocalHost.
        s.httpAddress = QHostAddress(parser.value(address_));
        if (s.httpAddress.isNull()) {
            *error = QStringLiteral("--fleet-http-address: \"%1\" is not an IP address")
                         .arg(parser.value(address_));
            return false;
        }
    }
    // True when exactly one of the two is given; both or neither go on.
    if (parser.isSet(cert_) != parser.isSet(key_)) {
        *error = QStringLiteral("--fleet-http-cert and --fleet-http-key go together");
        return false;
    }
    if (parser.isSet(cert_)) {
        s.httpCert = parser.value(cert_);
        s.httpKey = parser.value(key_);
        if (!QFileInfo(s.httpCert).isReadable()) {
            *error = QStringLiteral("--fleet-http-cert: %1 cannot be read").arg(s.httpCert);
            return false;
        }
        // Any one of these bits refuses the key file: modes 0600 and 0400 pass, 0640 and 0604 do
        // not. The certificate is public, so it only has to be readable.
        constexpr QFile::Permissions others =
            QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        const QFileInfo key(s.httpKey);
        if (!key.isReadable()) {
            *error = QStringLiteral("--fleet-http-key: %1 cannot be read").arg(s.httpKey);
            return false;
        }
        if (key.permissions() & others) {
            *error = QStringLiteral("--fleet-http-key: %1 may be read by other users: allow only "
                                    "its owner (chmod 600 %1)")
                         .arg(s.httpKey);
            return false;
        }
    }
    // Off this machine the password would cross the network in clear.
    if (!s.httpAddress.isLoopback() && s.httpCert.isEmpty()) {
        *error = QStringLiteral("--fleet-http-address: a page on another address than this "
                                "machine's needs --fleet-http-cert and --fleet-http-key (HTTPS), "
                                "or its password would cross the network in clear");
        return false;
    }
    // The page's buttons stop and hold robots: never without a login.
    if (!parser.isSet(auth_)) {
        *error = QStringLiteral("--fleet-http needs --fleet-http-auth FILE, the page's user name "
                                "and password");
        return false;
    }
    // A login file may be read without fault and still hold no password, which the page does not
    // accept. why says nothing about that case, so the message has its own words for it.
    s.httpLogin = BrokerLogin::read(parser.value(auth_), &why);
    if (!s.httpLogin || s.httpLogin->password.isEmpty()) {
        *error =
            QStringLiteral("--fleet-http-auth: %1")
                .arg(s.httpLogin ? QStringLiteral("the second line must be the password") : why);
        return false;
    }
    *settings = s;
    return true;
}
