#include "mqtt_client.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <sys/ioctl.h>

namespace {

void initLibrary() {
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)done;
}

QString libraryError(int rc) {
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

// The broker's reason for refusing a connection. MQTT 5 has reason codes of its own; the
// common ones are told in MQTT 3.1.1's words ("not authorised").
QString refusalText(int rc) {
    switch (rc) {
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        rc = CONNACK_REFUSED_PROTOCOL_VERSION;
        break;
    case MQTT_RC_CLIENTID_NOT_VALID:
        rc = CONNACK_REFUSED_IDENTIFIER_REJECTED;
        break;
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
        rc = CONNACK_REFUSED_SERVER_UNAVAILABLE;
        break;
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        rc = CONNACK_REFUSED_BAD_USERNAME_PASSWORD;
        break;
    case MQTT_RC_NOT_AUTHORIZED:
        rc = CONNACK_REFUSED_NOT_AUTHORIZED;
        break;
    default:
        if (rc >= 128)
            return QString::fromUtf8(mosquitto_reason_string(rc));
    }
    return QString::fromUtf8(mosquitto_connack_string(rc));
}

} // namespace

MqttClient::MqttClient(Settings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)) {
    initLibrary();
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::attempt);
    housekeeping_.setInterval(1000);
    connect(&housekeeping_, &QTimer::timeout, this,
            [this] { afterIo(mosquitto_loop_misc(mosq_)); });
    errno = 0;
    mosq_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
    if (!mosq_) {
        // The command line checks the name first; this is the last line of defence.
        reason_ = tr("the MQTT library refused the client id: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        state_ = State::Refused;
        return;
    }
    // MQTT 5: the broker can be asked not to send what is retained on the drive topics.
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (settings_.login)
        mosquitto_username_pw_set(mosq_, settings_.login->user.toUtf8().constData(),
                                  settings_.login->password.toUtf8().constData());
    if (!settings_.willTopic.isEmpty())
        mosquitto_will_set(mosq_, settings_.willTopic.toUtf8().constData(),
                           static_cast<int>(settings_.willPayload.size()),
                           settings_.willPayload.constData(), 1, true);
    if (settings_.broker.tls) {
        if (settings_.caFile.isEmpty())
            mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            mosquitto_tls_set(mosq_, QFile::encodeName(settings_.caFile).constData(), nullptr,
                              nullptr, nullptr, nullptr);
    }
    mosquitto_connect_v5_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_message_v5_callback_set(mosq_, &MqttClient::onMessage);
}

bool MqttClient::checkClientId(const QString &id, QString *why) {
    initLibrary();
    errno = 0;
    mosquitto *probe = mosquitto_new(id.toUtf8().constData(), true, nullptr);
    if (!probe) {
        // Out of memory is the one other reason; errno is not set for the rest.
        *why = errno != ENOMEM
                   ? tr("the MQTT library refuses it as a client id (it must be valid UTF-8 "
                        "without control characters, and at most 65535 bytes)")
                   : QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    mosquitto_destroy(probe);
    return true;
}

bool MqttClient::checkTopic(const QString &topic, QString *why) {
    const QByteArray bytes = topic.toUtf8();
    if (bytes.size() > 65535) {
        *why = tr("a topic may be at most 65535 bytes long");
        return false;
    }
    int rc = mosquitto_validate_utf8(bytes.constData(), static_cast<int>(bytes.size()));
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_pub_topic_check2(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (rc != MOSQ_ERR_SUCCESS) {
        *why = rc == MOSQ_ERR_MALFORMED_UTF8
                   ? tr("the MQTT library refuses it in a topic: control characters and "
                        "invalid UTF-8 are not allowed")
                   : tr("the MQTT library refuses it in a topic: %1")
                         .arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    return true;
}

MqttClient::~MqttClient() {
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    dropSocket();
    if (mosq_)
        mosquitto_destroy(mosq_);
}

void MqttClient::start() {
    if (state_ == State::Idle && mosq_)
        attempt();
}

void MqttClient::finish(const QString &topic, const QByteArray &payload) {
    retry_.stop();
    if (state_ == State::Connected) {
        publish(topic, payload, true);
        mosquitto_disconnect(mosq_);
        // The socket takes these few bytes at once; what it cannot take is lost, and the
        // broker's last will says the same.
        mosquitto_loop_write(mosq_, 1);
    }
    dropSocket();
    setState(State::Idle);
}

QString MqttClient::stateText() const {
    switch (state_) {
    case State::Idle:
        return tr("not connected");
    case State::Connected:
        return tr("connected");
    case State::Connecting:
        return reason_.isEmpty() ? tr("connecting…") : tr("connecting… (%1)").arg(reason_);
    case State::Refused:
        return tr("refused: %1").arg(reason_);
    }
    return QString();
}

bool MqttClient::publish(const QString &topic, const QByteArray &payload, bool retain) {
    if (state_ != State::Connected)
        return false;
    const int rc =
        mosquitto_publish(mosq_, nullptr, topic.toUtf8().constData(),
                          static_cast<int>(payload.size()), payload.constData(), 0, retain);
    afterIo(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttClient::subscribe(const QString &topic, bool retained) {
    const int options = retained ? 0 : MQTT_SUB_OPT_SEND_RETAIN_NEVER;
    subscriptions_.append({topic, options});
    if (state_ == State::Connected) {
        mosquitto_subscribe_v5(mosq_, nullptr, topic.toUtf8().constData(), 0, options, nullptr);
        afterIo(MOSQ_ERR_SUCCESS);
    }
}

void MqttClient::attempt() {
    // A refusal stays shown while the next attempt is made.
    if (state_ != State::Refused)
        setState(State::Connecting, reason_);
    refusedNow_ = false;
    const QString host = settings_.broker.host;
    // An address needs no lookup. A name is looked up by Qt without blocking this thread;
    // for TLS the name itself goes to the library, which checks the certificate against
    // it (its own lookup then finds the answer just fetched, from the resolver's cache
    // where there is one).
    if (QHostAddress(host).isNull() && host != QLatin1String("localhost")) {
        lookupId_ = QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) {
            lookupId_ = -1;
            if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
                attemptFailed(
                    tr("cannot find %1: %2").arg(settings_.broker.host, info.errorString()));
                return;
            }
            connectTo(settings_.broker.tls ? settings_.broker.host
                                           : info.addresses().constFirst().toString());
        });
        return;
    }
    connectTo(host);
}

void MqttClient::connectTo(const QString &address) {
    errno = 0;
    const int rc = mosquitto_connect_async(mosq_, address.toUtf8().constData(),
                                           settings_.broker.port, settings_.keepAliveS);
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
        attemptFailed(libraryError(rc));
        return;
    }
    watchSocket();
    afterIo(MOSQ_ERR_SUCCESS);
}

void MqttClient::watchSocket() {
    dropSocket();
    const int fd = mosquitto_socket(mosq_);
    reader_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writer_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(reader_, &QSocketNotifier::activated, this, &MqttClient::readAll);
    connect(writer_, &QSocketNotifier::activated, this,
            [this] { afterIo(mosquitto_loop_write(mosq_, 1)); });
    housekeeping_.start();
}

void MqttClient::readAll() {
    // The library reads one packet a call. One packet per wake-up let a flood trickle in for
    // seconds after its sender had ended: read all there is, then hand it on as one batch.
    int rc = MOSQ_ERR_SUCCESS;
    bool more = false;
    for (int packets = 0; packets < kMaxPacketsPerRead; ++packets) {
        rc = mosquitto_loop_read(mosq_, 1);
        more = rc == MOSQ_ERR_SUCCESS && pending();
        if (!more)
            break;
    }
    afterIo(rc);
    // Cut short by the bound: go on once the event loop has had its turn.
    if (more && reader_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (reader_ && pending())
                    readAll();
            },
            Qt::QueuedConnection);
}

bool MqttClient::pending() const {
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0)
        return false;
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0)
        return true;
    // With TLS, what has been decrypted already waits in the library, not in the socket.
    const auto *tls = static_cast<const SSL *>(mosquitto_ssl_get(mosq_));
    return tls && SSL_pending(tls) > 0;
}

void MqttClient::dropSocket() {
    housekeeping_.stop();
    // The notifiers may be the ones whose signal is being handled: disabled now, deleted
    // once back in the event loop.
    for (QSocketNotifier *notifier : {reader_, writer_}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    reader_ = writer_ = nullptr;
    // Nothing read on a connection is handed on after it has ended: a drive command would
    // come too late.
    received_.clear();
}

void MqttClient::afterIo(int rc) {
    if (!reader_)
        return;
    if (justConnected_) {
        justConnected_ = false;
        retryMs_ = kFirstRetryMs;
        for (const auto &[topic, options] : std::as_const(subscriptions_))
            mosquitto_subscribe_v5(mosq_, nullptr, topic.toUtf8().constData(), 0, options, nullptr);
        setState(State::Connected);
        emit connected();
        if (!reader_)
            return;
    }
    if (!received_.isEmpty()) {
        // Handled after this call has returned: a handler may wait for the robot, and the
        // library must not be entered again from inside its own read.
        QMetaObject::invokeMethod(
            this,
            [this, messages = std::exchange(received_, {})] {
                emit messagesReceived(messages);
                for (const MqttMessage &message : messages)
                    emit messageReceived(message.topic, message.payload);
            },
            Qt::QueuedConnection);
    }
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
        const QString why =
            rc == MOSQ_ERR_SUCCESS ? tr("the broker closed the connection") : libraryError(rc);
        dropSocket();
        attemptFailed(why);
        return;
    }
    writer_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::attemptFailed(const QString &reason) {
    // A refusal stays shown, with the broker's reason, until an attempt gets further.
    if (!refusedNow_)
        setState(State::Connecting, reason);
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

void MqttClient::setState(State state, const QString &reason) {
    if (state == state_ && reason == reason_)
        return;
    state_ = state;
    reason_ = reason;
    emit stateChanged();
}

void MqttClient::onConnect(mosquitto *, void *self, int rc, int, const mqtt5__property *) {
    auto *client = static_cast<MqttClient *>(self);
    if (rc == 0) {
        client->justConnected_ = true;
        return;
    }
    client->refusedNow_ = true;
    client->setState(State::Refused, refusalText(rc));
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message,
                           const mqtt5__property *) {
    auto *client = static_cast<MqttClient *>(self);
    client->received_.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
         message->retain});
}
