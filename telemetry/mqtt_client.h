#pragma once

#include "auth_file.h"
#include "broker_url.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

class QSocketNotifier;
class QHostInfo;
struct mosquitto;
struct mosquitto_message;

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
        // MQTT 5 rather than 3.1.1: the broker then answers a refused publish at QoS 1 with
        // its reason ("not authorised"), which 3.1.1 leaves unsaid.
        bool mqtt5 = false;
    };

    static constexpr int kFirstRetryMs = 500;
    static constexpr int kLastRetryMs = 30000;

    explicit MqttClient(Settings settings, QObject *parent = nullptr);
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
    // Sends at QoS 1 and returns the message's id, whose answer publishAnswered() brings;
    // -1 when not connected.
    int publishAcknowledged(const QString &topic, const QByteArray &payload, bool retain = false);
    // Subscribed to on every connection from now on.
    void subscribe(const QString &topic);

signals:
    void stateChanged();
    // A connection was accepted: retained topics are to be published again.
    void connected();
    void messageReceived(const QString &topic, const QByteArray &payload);
    // The broker's answer to publishAcknowledged(): reasonCode 0 taken, else refused (MQTT 5's
    // reason codes, reason in words). A message that the connection's end left unanswered gets
    // none.
    void publishAnswered(int id, int reasonCode, const QString &reason);

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message);
    static void onPublish(mosquitto *, void *self, int mid, int reasonCode,
                          const struct mqtt5__property *);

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
    QStringList subscriptions_;
    // Gathered by the callbacks, acted on once the library call has returned.
    bool justConnected_ = false;
    bool refusedNow_ = false; // the broker refused the attempt under way
    QList<std::pair<QString, QByteArray>> received_;
    QList<std::pair<int, int>> answered_; // message id, reason code
    QSet<int> awaited_;                   // ids of publishAcknowledged() not yet answered
};
