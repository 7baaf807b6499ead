#pragma once

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>

// One name, one program. Each program carries an instance id of its own in its status
// ("instance", retained, and in its last will); reading its own status topic it sees another
// program's status under the same name. A retained status of another instance may be a
// leftover: it is only answered with our own status, and a live one (whose program is there
// to publish it) makes the conflict. It lasts until every other instance has said "offline".
class NameGuard : public QObject {
    Q_OBJECT
public:
    explicit NameGuard(const QString &instance = newInstance(), QObject *parent = nullptr);

    static QString newInstance();
    QString instance() const { return instance_; }

    // A message on this name's status topic; retained: kept by the broker, not just published.
    void statusMessage(const QByteArray &payload, bool retained);
    // A new connection to the broker: our status has not come back on it yet.
    void connectionStarted();

    // Another program is online under this name.
    bool conflict() const { return !others_.isEmpty(); }

signals:
    void conflictChanged(bool conflict);
    // Our status should be published again: another program's has taken its place on the
    // topic, or it has to learn of us.
    void republish();
    // Our own status has come back on a new connection: what the broker retains for the
    // subscriptions made before it has all arrived.
    void ownStatusSeen();

private:
    QString instance_;
    bool seenOwn_ = false;
    QSet<QString> others_;   // online, heard live
    QSet<QString> answered_; // whose retained status we answered
};
