#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <utility>

// A real Debian mosquitto broker for a test, on a free port of 127.0.0.1, from a config file
// in a scratch folder. With logins, it knows four users: "robot" (publishes under
// robot-compass/ and reads the drive, status and order topics), "driver" (may publish drive
// commands), "teacher" (may publish stops, holds and identify, for one robot or all) and
// "viewer" (may only read); each one's password is its name followed by "-pw". With TLS,
// its certificate is signed by a test CA made here with openssl, for localhost and 127.0.0.1.
class MqttBroker {
public:
    struct User {
        QByteArray name;
        QByteArray acl; // its "topic ..." lines; the password is the name followed by "-pw"
    };
    struct Options {
        bool logins = false;
        bool tls = false;
        // Every packet in the log (log() then tells of subscriptions and denials); off for
        // floods, where the log would cost more than the messages.
        bool packetLog = true;
        // No limit on the messages queued for a slow subscriber. Mosquitto's default (1000)
        // silently drops the rest of a flood, the newest message included.
        bool keepEveryMessage = false;
    };
    explicit MqttBroker(Options options);
    MqttBroker() : MqttBroker(Options{}) {}
    ~MqttBroker();

    // With logins: one more user beside the three, from the next start().
    void addUser(const User &user) { extraUsers_ << user; }

    // Starts it (on the same port as before, after a kill) and waits until it listens.
    bool start();
    void kill();
    // SIGSTOP and SIGCONT: a broker that hangs, then goes on with what queued meanwhile.
    void pause();
    void resume();
    bool running() const { return process_ && process_->state() == QProcess::Running; }

    int port() const { return port_; }
    QString url() const;
    QString caFile() const { return dir_.filePath(QStringLiteral("ca.crt")); }
    // A --mqtt-auth file for user, owner-only.
    QString authFile(const QString &user) const;
    // mosquitto_sub and mosquitto_pub arguments that reach it as user (none: anonymous).
    QStringList clientArguments(const QString &user = QString()) const;
    QString path(const QString &name) const { return dir_.filePath(name); }
    QByteArray log() const { return log_; }

private:
    bool writeConfig();
    bool makeCertificates();

    Options options_;
    QList<User> extraUsers_;
    QTemporaryDir dir_;
    int port_ = 0;
    std::unique_ptr<QProcess> process_;
    QByteArray log_;
};

// mosquitto_sub on a topic filter, collecting "topic payload" pairs.
class MqttWatch {
public:
    MqttWatch(const MqttBroker &broker, const QString &filter, const QString &user = QString());
    ~MqttWatch();
    // Waits for the broker's acknowledgement of the subscription.
    bool ready();
    QList<std::pair<QString, QByteArray>> messages() const;
    // The payloads on topic.
    QList<QByteArray> payloads(const QString &topic) const;

private:
    const MqttBroker &broker_;
    QString id_;
    QProcess process_;
    QByteArray out_;
};

// A drive command as a sender sends it: json with "time", now in milliseconds since 1970 UTC.
QByteArray stampedNow(const QByteArray &json);

// mosquitto_pub: one message, waited for.
bool mqttPublish(const MqttBroker &broker, const QString &topic, const QByteArray &payload,
                 const QString &user = QString());
// The same, retained; an empty payload clears what the topic retains.
bool mqttRetain(const MqttBroker &broker, const QString &topic, const QByteArray &payload,
                const QString &user = QString());
// mosquitto_pub -l: each line a message, as fast as one client sends them; waited for.
bool mqttPublishLines(const MqttBroker &broker, const QString &topic,
                      const QList<QByteArray> &lines, const QString &user = QString());
