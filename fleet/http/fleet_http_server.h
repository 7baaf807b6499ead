#pragma once

#include "auth_file.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <memory>

class FleetCommander;
class QAbstractHttpServer;
class QWebSocket;

// The fleet view as one web page: GET / gives the page, which opens a WebSocket back to the
// same address for the robots' state (sent whenever it changes, at most four times a second,
// and every second for "last heard") and the same buttons as the window. A WebSocket is
// taken only from the page's own origin; it shows the robots at once, and its buttons work
// only once it has logged in with the user name and password of the --fleet-http-auth file
// (or the token that a login gave). Nothing secret is logged or shown.
class FleetHttpServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kSendMs = 250;
    static constexpr int kMaxFailedLogins = 5;
    static constexpr int kFailedLoginPauseMs = 1000;

    FleetHttpServer(FleetCommander &commander, BrokerLogin pageLogin, QObject *parent = nullptr);
    ~FleetHttpServer() override;

    // Listens on address:port (port 0: any free one), over HTTPS with a certificate and its
    // key (PEM files) when given; false with the reason.
    bool listen(const QHostAddress &address, quint16 port, QString *error,
                const QString &certFile = QString(), const QString &keyFile = QString());
    quint16 port() const { return port_; }
    QString url() const;
    int sessions() const { return int(sessions_.size()); }

    // The page's origins: the address listened on, and localhost for a loopback address.
    bool originAllowed(const QString &origin) const;

private:
    struct Session {
        bool authorised = false;
        int failedLogins = 0;
        qint64 nextLoginMs = 0;
    };

    void acceptSocket();
    void handleText(QWebSocket *socket, const QString &text);
    void sendState();
    void sendTo(QWebSocket *socket, const QByteArray &json);
    bool loginMatches(const QString &user, const QString &password) const;

    FleetCommander &commander_;
    BrokerLogin pageLogin_;
    std::unique_ptr<QAbstractHttpServer> server_;
    QHostAddress address_;
    bool tls_ = false;
    quint16 port_ = 0;
    QHash<QWebSocket *, Session> sessions_;
    QSet<QByteArray> tokens_;
    QTimer send_;
    QTimer heard_;
    bool dirty_ = false;
    QString lastMessage_;
};
