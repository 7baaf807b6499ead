#include "mqtt_client.h"

#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mosquitto.h>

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

} // namespace

MqttClient::MqttClient(Settings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)) {
    initLibrary();
    mosq_ = mosquitto_new(settings_.clientId.toUtf8().constData(), true, this);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION,
                         settings_.mqtt5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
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
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_message_callback_set(mosq_, &MqttClient::onMessage);
    mosquitto_publish_v5_callback_set(mosq_, &MqttClient::onPublish);

    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttClient::attempt);
    housekeeping_.setInterval(1000);
    connect(&housekeeping_, &QTimer::timeout, this,
            [this] { afterIo(mosquitto_loop_misc(mosq_)); });
}

MqttClient::~MqttClient() {
    if (lookupId_ >= 0)
        QHostInfo::abortHostLookup(lookupId_);
    dropSocket();
    mosquitto_destroy(mosq_);
}

void MqttClient::start() {
    if (state_ == State::Idle)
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

int MqttClient::publishAcknowledged(const QString &topic, const QByteArray &payload, bool retain) {
    if (state_ != State::Connected)
        return -1;
    int id = -1;
    const int rc =
        mosquitto_publish(mosq_, &id, topic.toUtf8().constData(), static_cast<int>(payload.size()),
                          payload.constData(), 1, retain);
    if (rc == MOSQ_ERR_SUCCESS)
        awaited_.insert(id);
    afterIo(rc == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : rc);
    return rc == MOSQ_ERR_SUCCESS ? id : -1;
}

void MqttClient::subscribe(const QString &topic) {
    subscriptions_ << topic;
    if (state_ == State::Connected) {
        mosquitto_subscribe(mosq_, nullptr, topic.toUtf8().constData(), 0);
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
    connect(reader_, &QSocketNotifier::activated, this,
            [this] { afterIo(mosquitto_loop_read(mosq_, 1)); });
    connect(writer_, &QSocketNotifier::activated, this,
            [this] { afterIo(mosquitto_loop_write(mosq_, 1)); });
    housekeeping_.start();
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
    awaited_.clear();
}

void MqttClient::afterIo(int rc) {
    if (!reader_)
        return;
    if (justConnected_) {
        justConnected_ = false;
        retryMs_ = kFirstRetryMs;
        for (const QString &topic : std::as_const(subscriptions_))
            mosquitto_subscribe(mosq_, nullptr, topic.toUtf8().constData(), 0);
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
                for (const auto &[topic, payload] : messages)
                    emit messageReceived(topic, payload);
            },
            Qt::QueuedConnection);
    }
    if (!answered_.isEmpty()) {
        QMetaObject::invokeMethod(
            this,
            [this, answers = std::exchange(answered_, {})] {
                for (const auto &[id, code] : answers)
                    emit publishAnswered(id, code,
                                         QString::fromUtf8(mosquitto_reason_string(code)));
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

void MqttClient::onConnect(mosquitto *, void *self, int rc) {
    auto *client = static_cast<MqttClient *>(self);
    if (rc == 0) {
        client->justConnected_ = true;
        return;
    }
    client->refusedNow_ = true;
    // Under MQTT 5 the answer is a reason code, under 3.1.1 a connack code.
    client->setState(State::Refused,
                     QString::fromUtf8(client->settings_.mqtt5 ? mosquitto_reason_string(rc)
                                                               : mosquitto_connack_string(rc)));
}

void MqttClient::onMessage(mosquitto *, void *self, const mosquitto_message *message) {
    auto *client = static_cast<MqttClient *>(self);
    client->received_.append(
        {QString::fromUtf8(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen)});
}

void MqttClient::onPublish(mosquitto *, void *self, int mid, int reasonCode,
                           const mqtt5__property *) {
    // Also called for QoS 0 messages once written: only the awaited ones are answers.
    auto *client = static_cast<MqttClient *>(self);
    if (client->awaited_.remove(mid))
        client->answered_.append({mid, reasonCode});
}
