/*
 * Serves the fleet view to browsers: a page and its script over HTTP, and a WebSocket that carries
 * state out and commands in. Signals from the model, the rights and the commander only mark the
 * state dirty; a timer then sends one JSON snapshot to every session, so a burst of changes costs
 * one send. A session may watch at once, but its commands wait for a login or a token from an
 * earlier one. listen() must succeed before sockets are accepted, since the origin check compares
 * with the address and port it stores.
 */
#include "fleet_http_server.h"

#include "fleet_commander.h"
#include "fleet_state_json.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslKey>
#include <QWebSocket>

namespace {

QByteArray resource(const char *name) {
    QFile file(QStringLiteral(":/fleet/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The page runs its own script only, talks only to its own server, is never framed.
QHttpServerResponse served(const QByteArray &type, const char *name) {
    QHttpServerResponse response(type, resource(name));
    response.addHeader(QByteArrayLiteral("Content-Security-Policy"),
                       QByteArrayLiteral("default-src 'none'; script-src 'self'; "
                                         "style-src 'unsafe-inline'; connect-src 'self'; "
                                         "frame-ancestors 'none'"));
    response.addHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.addHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.addHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    // The browser fetches page and script anew each time, so it does not run an old script against
    // a newer server.
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

// Compared in a time that does not depend on where they differ.
bool sameSecret(const QString &a, const QString &b) {
    // Hashing first makes both sides 32 bytes long, so the loop takes the same number of steps
    // whatever the lengths of the inputs. Differences are gathered with OR instead of leaving at
    // the first one.
    const QByteArray x = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray y = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char differ = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        differ |= static_cast<unsigned char>(x.at(i) ^ y.at(i));
    return differ == 0;
}

// The page, its script, and the WebSocket at /ws. Qt 6.4 hands an upgrade on to its WebSocket
// server when handleRequest() takes it (returns true without answering); any other upgrade
// gets a 404.
class PageServer : public QAbstractHttpServer {
public:
    using QAbstractHttpServer::QAbstractHttpServer;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override {
        const QString path = request.url().path();
        // Asked before the method and the paths, because a WebSocket upgrade is itself a GET
        // request.
        if (request.value(QByteArrayLiteral("upgrade")).compare("websocket", Qt::CaseInsensitive) ==
            0)
            return path == QLatin1String("/ws");
        if (request.method() != QHttpServerRequest::Method::Get)
            return false;
        if (path == QLatin1String("/"))
            served("text/html; charset=utf-8", "fleet_page.html")
                .write(makeResponder(request, socket));
        else if (path == QLatin1String("/fleet.js"))
            served("text/javascript; charset=utf-8", "fleet.js")
                .write(makeResponder(request, socket));
        else
            return false;
        return true;
    }
    // Answers what handleRequest() turned down: an unknown path, and also any method other than
    // GET, gets a 404.
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }
};

QByteArray reply(const char *type, const QJsonObject &fields = {}) {
    QJsonObject object = fields;
    object.insert(QStringLiteral("type"), QLatin1String(type));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

// The page is built into this static library: its resources are brought in by name.
static void initResources() {
    // Kept outside the unnamed namespace: Q_INIT_RESOURCE declares an external function and cannot
    // be used inside a namespace.
    Q_INIT_RESOURCE(fleet_page);
}

FleetHttpServer::FleetHttpServer(FleetCommander &commander, BrokerLogin pageLogin, QObject *parent)
    : QObject(parent), commander_(commander), pageLogin_(std::move(pageLogin)),
      server_(std::make_unique<PageServer>()) {
    initResources();
    connect(server_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            &FleetHttpServer::acceptSocket);

    const auto changed = [this] { dirty_ = true; };
    FleetModel &model = commander_.model();
    connect(&model, &FleetModel::robotAdded, this, changed);
    connect(&model, &FleetModel::robotChanged, this, changed);
    connect(&model, &FleetModel::allHoldChanged, this, changed);
    connect(&commander_.rights(), &FleetRights::changed, this, changed);
    connect(&commander_, &FleetCommander::stateChanged, this, changed);
    send_.setInterval(kSendMs);
    // However many changes came in since the last tick, they go out as one snapshot; a tick
    // without a change sends nothing.
    connect(&send_, &QTimer::timeout, this, [this] {
        if (dirty_)
            sendState();
    });
    // "Last heard" moves on by itself.
    heard_.setInterval(1000);
    connect(&heard_, &QTimer::timeout, this, changed);
}

FleetHttpServer::~FleetHttpServer() {
    // Without their signals: a socket's closing must not reach a server half gone.
    for (QWebSocket *socket : sessions_.keys()) {
        socket->disconnect(this);
        delete socket;
    }
}

bool FleetHttpServer::listen(const QHostAddress &address, quint16 port, QString *error,
                             const QString &certFile, const QString &keyFile) {
    if (!certFile.isEmpty()) {
        QFile cert(certFile), key(keyFile);
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *error = tr("cannot read %1 or %2").arg(certFile, keyFile);
            return false;
        }
        const QSslCertificate certificate(&cert, QSsl::Pem);
        const QByteArray keyPem = key.readAll();
        // QSslKey must be told the algorithm, so RSA is tried first and EC after it. The bytes are
        // kept in keyPem because the file has been read to its end and could not feed a second
        // try.
        QSslKey privateKey(keyPem, QSsl::Rsa, QSsl::Pem);
        if (privateKey.isNull())
            privateKey = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
        if (certificate.isNull() || privateKey.isNull()) {
            *error = tr("%1 and %2 are not a PEM certificate and its unencrypted key")
                         .arg(certFile, keyFile);
            return false;
        }
        // Set up before listen(), so that no connection is accepted without TLS.
        server_->sslSetup(certificate, privateKey);
        tls_ = true;
    }
    // listen() returns the port really bound, or 0 on failure. The result is stored, not the
    // argument, because url() and the origin check need the real one.
    port_ = server_->listen(address, port);
    if (port_ == 0) {
        *error = tr("cannot listen on %1 port %2").arg(address.toString()).arg(port);
        return false;
    }
    address_ = address;
    // The timers run only once the server listens; a failed listen() leaves them stopped.
    send_.start();
    heard_.start();
    return true;
}

QString FleetHttpServer::url() const {
    const QString host = address_.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address_.toString())
                             : address_.toString();
    return QStringLiteral("%1://%2:%3/")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"), host)
        .arg(port_);
}

bool FleetHttpServer::originAllowed(const QString &origin) const {
    QStringList allowed{url().chopped(1)};
    // The origin carries the host as the user typed it, so on a loopback address both usual
    // spellings are taken. The comparison is on the exact text, scheme and port included.
    if (address_.isLoopback())
        allowed << QStringLiteral("%1://localhost:%2").arg(tls_ ? "https" : "http").arg(port_)
                << QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
    return allowed.contains(origin);
}

void FleetHttpServer::acceptSocket() {
    // Takes all the waiting connections, as more than one may be pending at a signal. release()
    // gives up the unique_ptr's ownership: from here the socket is deleted on refusal, on
    // disconnection or in the destructor.
    while (server_->hasPendingWebSocketConnections()) {
        QWebSocket *socket = server_->nextPendingWebSocketConnection().release();
        // Another site's page in the same browser may open a WebSocket here too: only the
        // page's own origin is taken.
        if (!originAllowed(socket->origin())) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("origin not allowed"));
            socket->deleteLater();
            continue;
        }
        // Logins and commands are short; the limit applies before any login, so a stranger cannot
        // make the server buffer large messages.
        socket->setMaxAllowedIncomingMessageSize(4096);
        sessions_.insert(socket, Session{});
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { handleText(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            sessions_.remove(socket);
            socket->deleteLater();
        });
        // A new page gets the state at once instead of waiting for the next change, and before it
        // has logged in.
        sendTo(socket, fleetStateJson(commander_, lastMessage_));
    }
}

bool FleetHttpServer::loginMatches(const QString &user, const QString &password) const {
    // Both compared, always, so that the time does not tell which one was wrong.
    const bool userOk = sameSecret(user, pageLogin_.user);
    const bool passwordOk = sameSecret(password, pageLogin_.password);
    return userOk && passwordOk;
}

void FleetHttpServer::handleText(QWebSocket *socket, const QString &text) {
    const auto at = sessions_.find(socket);
    if (at == sessions_.end())
        return;
    Session &session = at.value();
    // Text that is not a JSON object gives an empty object, which has neither a login nor a
    // command and so is ignored below.
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();

    if (message.contains(QLatin1String("login")) || message.contains(QLatin1String("token"))) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Checked before any comparison, so a try during the pause learns nothing about the
        // password. It neither counts as a failure nor lengthens the pause.
        if (now < session.nextLoginMs) {
            sendTo(socket,
                   reply("login", {{QStringLiteral("ok"), false},
                                   {QStringLiteral("text"), tr("wait a second and try again")}}));
            return;
        }
        bool ok = false;
        QByteArray token;
        // A token from an earlier login replaces the user name and password, for instance after a
        // reconnect. When a message has both, the token decides.
        if (message.contains(QLatin1String("token"))) {
            token = message.value(QLatin1String("token")).toString().toLatin1();
            ok = !token.isEmpty() && tokens_.contains(token);
        } else {
            const QJsonObject login = message.value(QLatin1String("login")).toObject();
            ok = loginMatches(login.value(QLatin1String("user")).toString(),
                              login.value(QLatin1String("password")).toString());
            if (ok) {
                // 32 bytes from the system's generator become 64 hex digits, which pass through
                // JSON unchanged.
                QByteArray random(32, '\0');
                QRandomGenerator::system()->generate(random.begin(), random.end());
                token = random.toHex();
                tokens_.insert(token);
            }
        }
        if (!ok) {
            session.nextLoginMs = now + kFailedLoginPauseMs;
            // The count belongs to this socket and a success clears it. The failure that reaches
            // the limit closes the socket without a login reply.
            if (++session.failedLogins >= kMaxFailedLogins) {
                socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                              QStringLiteral("too many failed logins"));
                return;
            }
            sendTo(socket,
                   reply("login", {{QStringLiteral("ok"), false},
                                   {QStringLiteral("text"), tr("wrong user name or password")}}));
            return;
        }
        // Holds for as long as this socket is open. The reply returns the token, a new one after a
        // password login or the same one after a token login.
        session.authorised = true;
        session.failedLogins = 0;
        sendTo(socket, reply("login", {{QStringLiteral("ok"), true},
                                       {QStringLiteral("token"), QString::fromLatin1(token)}}));
        return;
    }

    const QString command = message.value(QLatin1String("do")).toString();
    if (command.isEmpty())
        return;
    if (!session.authorised) {
        sendTo(socket, reply("refused", {{QStringLiteral("text"), tr("log in first")}}));
        return;
    }
    const QString robot = message.value(QLatin1String("robot")).toString();
    // A robot's name is one topic level: no separator, no wildcard.
    const bool nameOk = !robot.isEmpty() && !robot.contains(QLatin1Char('/')) &&
                        !robot.contains(QLatin1Char('+')) && !robot.contains(QLatin1Char('#'));
    // Tested before the robot's name, because stopping all needs none.
    if (command == QLatin1String("stopAll"))
        commander_.stopAll();
    else if (!nameOk)
        sendTo(socket, reply("refused", {{QStringLiteral("text"), tr("no such robot")}}));
    else if (command == QLatin1String("stop"))
        commander_.stop(robot);
    else if (command == QLatin1String("hold"))
        commander_.toggleHold(robot);
    else if (command == QLatin1String("identify"))
        commander_.identify(robot);
    // Takes the commander's words on this command and marks the state dirty even if no signal
    // came, so the next tick shows the outcome to every page, not only the sender's.
    lastMessage_ = commander_.lastMessage();
    dirty_ = true;
}

void FleetHttpServer::sendState() {
    // Cleared before the snapshot is built, so a change signalled while sending marks it again and
    // goes out with the next tick.
    dirty_ = false;
    lastMessage_ = commander_.lastMessage();
    const QByteArray state = fleetStateJson(commander_, lastMessage_);
    for (QWebSocket *socket : sessions_.keys())
        sendTo(socket, state);
}

void FleetHttpServer::sendTo(QWebSocket *socket, const QByteArray &json) {
    socket->sendTextMessage(QString::fromUtf8(json));
}
