#pragma once

#include <QString>
#include <optional>

// Where the broker is: mqtt://host[:port] (plain, 1883 unless told) or mqtts://host[:port]
// (TLS, 8883 unless told). A host may be a name, an IPv4 address or an IPv6 one in brackets.
struct BrokerUrl {
    QString host;
    int port = 1883;
    bool tls = false;

    // The URL back in its usual form, for messages ("mqtt://localhost:1883").
    QString text() const;

    // Reads a URL, or says in words what is wrong with it.
    static std::optional<BrokerUrl> parse(const QString &text, QString *error);
};
