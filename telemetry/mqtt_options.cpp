/*
 * Turns the command line into one checked set of broker settings. The constructor describes the
 * options, options() hands them out for the parser, and read() takes the parsed values back
 * through the same option objects. It fills a local copy, stops at the first bad value with a
 * message naming the option, and writes the caller's settings only once every check has passed. A
 * name is checked twice: read() wants a single topic level, then checkName() asks the MQTT library
 * about the strings built from it.
 */
#include "mqtt_options.h"

#include "mqtt_client.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <cmath>

// An option with a value name as its last argument takes a value; drive_ has none and is a plain
// switch. The defaults and ranges told in these texts are held by MqttSettings and read(), so a
// change there has to be made here too.
MqttOptions::MqttOptions()
    : url_(QStringLiteral("mqtt"),
           QStringLiteral("Publish the readings, the status, the calibration and the events to "
                          "the MQTT broker at URL (mqtt://HOST[:PORT], or mqtts://HOST[:PORT] for "
                          "TLS), under robot-compass/NAME/. A broker that is away is tried again, "
                          "0.5 s to 30 s apart; the run never waits for it."),
           QStringLiteral("URL")),
      name_(QStringLiteral("mqtt-name"),
            QStringLiteral("The robot's name in the topics (default: the host name and the port "
                           "number, HOST-N)."),
            QStringLiteral("NAME")),
      auth_(QStringLiteral("mqtt-auth"),
            QStringLiteral("Log in to the broker with the user name on FILE's first line and the "
                           "password on its second. FILE must be readable by its owner only."),
            QStringLiteral("FILE")),
      rate_(QStringLiteral("mqtt-rate"),
            QStringLiteral("Publish at most HZ readings a second (default 10; 0.1 to 1000). "
                           "Every scan still goes to the recording."),
            QStringLiteral("HZ")),
      ca_(QStringLiteral("mqtt-ca"),
          QStringLiteral("With mqtts://: trust the certificate authority in FILE (PEM) instead "
                         "of the system's."),
          QStringLiteral("FILE")),
      drive_(QStringLiteral("mqtt-drive"),
             QStringLiteral("Let messages on robot-compass/NAME/drive drive the robot (off "
                            "without this option). Each command lasts the deadman time; the "
                            "drive pad takes the robot back, and the \"Remote\" switch in the "
                            "status line lets the remote side drive again.")),
      deadman_(QStringLiteral("mqtt-deadman"),
               QStringLiteral("With --mqtt-drive: stop the robot MS milliseconds after the last "
                              "remote drive command (default 500; 50 to 10000)."),
               QStringLiteral("MS")) {}

QList<QCommandLineOption> MqttOptions::options() const {
    return {url_, name_, auth_, rate_, ca_, drive_, deadman_};
}

// Keeps the host name up to its first dot and turns each character outside the allowed set into an
// underscore: "büro-pc.lan" with port 2 gives "b_ro-pc-2".
QString MqttOptions::defaultName(int port) {
    QString host = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    if (host.isEmpty())
        host = QStringLiteral("robot");
    return QStringLiteral("%1-%2").arg(host).arg(port);
}

// Writes *why only when it returns false. A "/" passes here, being legal in a topic; read()
// refuses it before calling.
bool MqttOptions::checkName(const QString &name, QString *why) {
    // Shown as it would be printed: a control character as its code.
    QString shown;
    // At most 40 characters are echoed, so that a huge name does not flood the message; a tab
    // shows as \x09.
    for (const QChar c : name.left(40))
        shown += c.category() == QChar::Other_Control
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    if (name.size() > 40)
        shown += QStringLiteral("…");
    if (name == QLatin1String("all")) {
        *why =
            QStringLiteral("\"all\" names the topics every program reads (robot-compass/all/stop)");
        return false;
    }
    // Counted in UTF-8 bytes, not characters: 129 times "ü" makes 258 bytes and is refused.
    const qsizetype bytes = name.toUtf8().size();
    if (bytes > kMaxNameBytes) {
        *why = QStringLiteral("\"%1\" is %2 bytes long; a name may be at most %3")
                   .arg(shown)
                   .arg(bytes)
                   .arg(kMaxNameBytes);
        return false;
    }
    QString reason;
    // The client id and every topic of the name, as the library will be given them.
    if (!MqttClient::checkClientId(QStringLiteral("robot-compass-%1").arg(name), &reason) ||
        !MqttClient::checkTopic(QStringLiteral("robot-compass/%1/status").arg(name), &reason)) {
        *why = QStringLiteral("\"%1\": %2").arg(shown, reason);
        return false;
    }
    return true;
}

// On false only *error has been written. *settings is left as it was then, and also when --mqtt is
// absent and the result is true.
bool MqttOptions::read(const QCommandLineParser &parser, int port,
                       std::optional<MqttSettings> *settings, QString *error) const {
    if (!parser.isSet(url_)) {
        // Without a broker these options would do nothing, so they are refused instead of ignored.
        // The list's order decides which one is named when several are given.
        for (const QCommandLineOption &option : {name_, auth_, rate_, ca_, drive_, deadman_}) {
            if (parser.isSet(option)) {
                *error = QStringLiteral("--%1 needs --mqtt URL").arg(option.names().constFirst());
                return false;
            }
        }
        return true;
    }
    MqttSettings s;
    QString why;
    const std::optional<BrokerUrl> broker = BrokerUrl::parse(parser.value(url_), &why);
    if (!broker) {
        *error = QStringLiteral("--mqtt: %1").arg(why);
        return false;
    }
    s.broker = *broker;

    // An empty name given explicitly is not replaced by the default; it fails the next check.
    s.name = parser.isSet(name_) ? parser.value(name_) : defaultName(port);
    // One topic level: no separator, no wildcard.
    if (s.name.isEmpty() || s.name.contains(QRegularExpression(QStringLiteral("[/+#\\s]")))) {
        *error = QStringLiteral("--mqtt-name: \"%1\" must be one word without \"/\", \"+\" or "
                                "\"#\"")
                     .arg(s.name);
        return false;
    }
    if (!checkName(s.name, &why)) {
        *error = QStringLiteral("--mqtt-name: %1").arg(why);
        return false;
    }
    if (parser.isSet(auth_)) {
        // A file that gives no login ends the reading here, rather than going on without one.
        s.login = BrokerLogin::read(parser.value(auth_), &why);
        if (!s.login) {
            *error = QStringLiteral("--mqtt-auth: %1").arg(why);
            return false;
        }
    }
    if (parser.isSet(rate_)) {
        bool ok = false;
        s.rateHz = parser.value(rate_).toDouble(&ok); // the C locale: "." only
        if (!ok || !std::isfinite(s.rateHz) || s.rateHz < 0.1 || s.rateHz > 1000) {
            *error = QStringLiteral("--mqtt-rate: \"%1\" is not a rate from 0.1 to 1000 a second")
                         .arg(parser.value(rate_));
            return false;
        }
    }
    if (parser.isSet(ca_)) {
        s.caFile = parser.value(ca_);
        if (!s.broker.tls) {
            *error = QStringLiteral("--mqtt-ca needs an mqtts:// broker address");
            return false;
        }
        if (!QFileInfo(s.caFile).isReadable()) {
            *error = QStringLiteral("--mqtt-ca: %1 cannot be read").arg(s.caFile);
            return false;
        }
    }
    // Set before the deadman time is read, as that option is refused without it.
    s.drive = parser.isSet(drive_);
    if (parser.isSet(deadman_)) {
        bool ok = false;
        // Whole milliseconds only: "0.5" and "500ms" both leave ok false.
        s.deadmanMs = parser.value(deadman_).toInt(&ok);
        if (!ok || s.deadmanMs < 50 || s.deadmanMs > 10000) {
            *error = QStringLiteral("--mqtt-deadman: \"%1\" is not a time from 50 to 10000 ms")
                         .arg(parser.value(deadman_));
            return false;
        }
        // Comes after the range check, so 20 without --mqtt-drive is reported as out of range
        // first.
        if (!s.drive) {
            *error = QStringLiteral("--mqtt-deadman needs --mqtt-drive");
            return false;
        }
    }
    *settings = s;
    return true;
}
