#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// Where the telemetry's messages go: the broker's client in the program, a list in a test.
class MessageSink : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Sends at QoS 0; false when it cannot be sent now (nothing is queued for later).
    virtual bool publish(const QString &topic, const QByteArray &payload, bool retain = false) = 0;

signals:
    // A connection was accepted: retained topics are to be published again.
    void connected();
};
