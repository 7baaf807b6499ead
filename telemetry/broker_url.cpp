/*
 * Turns a broker address into host, port and TLS flag, and back into text. parse returns at the
 * first rule broken, with the reason written through error, which must not be null; text() always
 * writes the port, even a default one.
 */
#include "broker_url.h"

#include <QUrl>

QString BrokerUrl::text() const {
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), shownHost)
        .arg(port);
}

std::optional<BrokerUrl> BrokerUrl::parse(const QString &text, QString *error) {
    const QUrl url(text, QUrl::StrictMode);
    BrokerUrl broker;
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts"))) {
        *error = QStringLiteral("\"%1\" is not a broker address: write mqtt://HOST[:PORT] or "
                                "mqtts://HOST[:PORT]")
                     .arg(text);
        return std::nullopt;
    }
    broker.tls = scheme == QLatin1String("mqtts");
    broker.host = url.host();
    if (broker.host.isEmpty()) {
        *error = QStringLiteral("\"%1\" names no host").arg(text);
        return std::nullopt;
    }
    // User names and passwords belong in --mqtt-auth's file, never on a command line that
    // every user's `ps` shows; a path or query means a mistyped URL.
    if (!url.userInfo().isEmpty()) {
        *error = QStringLiteral("the broker address must not hold a user name or password: "
                                "give them in a file with --mqtt-auth");
        return std::nullopt;
    }
    if ((!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment()) {
        *error = QStringLiteral("\"%1\" has more than a host and a port").arg(text);
        return std::nullopt;
    }
    broker.port = url.port(broker.tls ? 8883 : 1883);
    if (broker.port < 1 || broker.port > 65535) {
        *error = QStringLiteral("\"%1\": the port must be from 1 to 65535").arg(text);
        return std::nullopt;
    }
    return broker;
}
