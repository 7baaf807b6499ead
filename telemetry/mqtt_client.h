#pragma once

#include "auth_file.h"
#include "broker_url.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QSocketNotifier;
class QHostInfo;
struct mosquitto;
struct mosquitto_message;
struct mqtt5__property;

// One message from the broker. retained: sent because it was kept on the topic (on a new
// subscription), not because someone published it just now.
struct MqttMessage {
    QString topic;
    QByteArray payload;
    bool retained = false;
};

// An MQTT client (libmosquitto) run on the thread that made it, from its event loop: the
// broker's socket is watched by socket notifiers (reading always, writing while the library
// has something queued) and a one-second timer does the keep-alive. Nothing here ever
// blocks: the connection is made without waiting, a host name is looked up by Qt's own
// asynchronous lookup before each attempt, and a broker that is absent, refuses or goes
// away is tried again after 0.5 s, then 1 s, 2 s, ... up to 30 s between attempts (back to
// 0.5 s once a connection has been accepted). While not connected nothing is sent:
// publish() says so and the caller counts what was dropped.
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Connected, Refused };

    struct Settings {
        BrokerUrl broker;
        QString clientId;
        std::optional<BrokerLogin> login;
        QString caFile; // TLS: empty trusts the system's certificate authorities
        // The broker publishes this, retained, when the connection ends without a goodbye.
        QString willTopic;
        QByteArray willPayload;
        int keepAliveS = 10;
    };

    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;

    explicit MqttClient(Settings settings, QObject *parent = nullptr);

    // Whether the library takes id as a client id (valid UTF-8, no control characters, not
    // too long) and topic as a topic to publish on; the reason in words when not.
    static bool checkClientId(const QString &id, QString *why);
    static bool checkTopic(const QString &topic, QString *why);
    // The most packets read from the socket at one go before the event loop runs again.
    static constexpr int kMaxPacketsPerRead = 10000;
    ~MqttClient() override;

    // Makes the first attempt; later ones follow by themselves.
    void start();
    // Publishes the goodbye payload retained on topic (if connected) and disconnects.
    void finish(const QString &topic, const QByteArray &payload);

    State state() const { return state_; }
    // "connected", "connecting…", "refused: not authorised", with the last failure's reason.
    QString stateText() const;
    // The delay before the next attempt after a failure.
    int retryDelayMs() const { return retryMs_; }
    const Settings &settings() const { return settings_; }

    // Sends at QoS 0; false when not connected (nothing is queued for later).
    bool publish(const QString &topic, const QByteArray &payload, bool retain = false);
    // Subscribed to on every connection from now on. retained false: the broker is asked not
    // to send what is kept on the topic (MQTT 5), and what it sends anyway is marked.
    void subscribe(const QString &topic, bool retained = true);

signals:
    void stateChanged();
    // A connection was accepted: retained topics are to be published again.
    void connected();
    void messageReceived(const QString &topic, const QByteArray &payload);
    // The same messages, all that one read of the socket brought, in order: a flood comes as
    // few large batches, so that a receiver can keep only the newest command.
    void messagesReceived(const QList<MqttMessage> &messages);

private:
    static void onConnect(mosquitto *, void *self, int rc, int flags, const mqtt5__property *);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message,
                          const mqtt5__property *);
    // Reads every packet the socket (and TLS) holds, up to kMaxPacketsPerRead.
    void readAll();
    // Bytes wait to be read, in the socket or in TLS.
    bool pending() const;

    void attempt();
    void connectTo(const QString &address);
    void watchSocket();
    void dropSocket();
    // After every call into the library: notices a closed connection, follows its wish to
    // write, and hands on what its callbacks gathered.
    void afterIo(int rc);
    void attemptFailed(const QString &reason);
    void setState(State state, const QString &reason = QString());

    Settings settings_;
    mosquitto *mosq_ = nullptr;
    State state_ = State::Idle;
    QString reason_;
    int retryMs_ = kFirstRetryMs;
    QTimer retry_;
    QTimer housekeeping_;
    QSocketNotifier *reader_ = nullptr;
    QSocketNotifier *writer_ = nullptr;
    int lookupId_ = -1;
    QList<std::pair<QString, int>> subscriptions_; // topic, MQTT 5 subscription options
    // Gathered by the callbacks, acted on once the library call has returned.
    bool justConnected_ = false;
    bool refusedNow_ = false; // the broker refused the attempt under way
    QList<MqttMessage> received_;
};
