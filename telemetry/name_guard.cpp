#include "name_guard.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

NameGuard::NameGuard(const QString &instance, QObject *parent)
    : QObject(parent), instance_(instance) {}

QString NameGuard::newInstance() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void NameGuard::connectionStarted() {
    seenOwn_ = false;
    answered_.clear();
}

void NameGuard::statusMessage(const QByteArray &payload, bool retained) {
    const QJsonObject status = QJsonDocument::fromJson(payload).object();
    const QString instance = status.value(QLatin1String("instance")).toString();
    if (instance == instance_) {
        if (!seenOwn_) {
            seenOwn_ = true;
            emit ownStatusSeen();
        }
        return;
    }
    if (instance.isEmpty())
        return; // nobody we can tell apart
    const bool online = status.value(QLatin1String("state")).toString() == QLatin1String("online");
    if (!online) {
        if (others_.remove(instance) && others_.isEmpty()) {
            emit conflictChanged(false);
            emit republish(); // its goodbye took the place of our status
        }
        return;
    }
    if (retained) {
        if (!answered_.contains(instance)) {
            answered_.insert(instance);
            emit republish();
        }
        return;
    }
    if (others_.contains(instance))
        return;
    others_.insert(instance);
    if (others_.size() == 1)
        emit conflictChanged(true);
    // Its status has taken the place of ours, and it may not know of us yet.
    emit republish();
}
