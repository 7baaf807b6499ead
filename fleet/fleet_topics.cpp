/*
 * Builds and splits the robot-compass/NAME/LEAF topics and the small JSON payloads that name a
 * sender, so that both directions use one format.
 */
#include "fleet_topics.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace fleet_topics {

QString topic(const QString &robot, const char *leaf) {
    return QStringLiteral("robot-compass/%1/%2").arg(robot, QLatin1String(leaf));
}

QString commandTopic(const QString &robot, Command command) {
    switch (command) {
    case Command::Stop:
        return topic(robot, "stop");
    case Command::Hold:
        return topic(robot, "hold");
    case Command::Identify:
        return topic(robot, "identify");
    }
    // Reached only by a value outside the enum; without a default, compilers can warn when a new
    // command has no case.
    return QString();
}

QByteArray byPayload(const QString &sender) {
    return QJsonDocument(QJsonObject{{QStringLiteral("by"), sender}})
        .toJson(QJsonDocument::Compact);
}

QString holder(const QByteArray &payload) {
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    return document.isObject() ? document.object().value(QLatin1String("by")).toString()
                               : QString();
}

QStringList subscriptions() {
    return {topic(QStringLiteral("+"), "status"), topic(QStringLiteral("+"), "reading"),
            topic(QStringLiteral("+"), "hold")};
}

std::optional<Parsed> parse(const QString &topic) {
    const QStringList parts = topic.split(QLatin1Char('/'));
    // "robot-compass/r1/status" gives r1 and status; a fourth level or an empty name gives
    // nothing. The leaf is not checked here.
    if (parts.size() != 3 || parts.at(0) != QLatin1String("robot-compass") || parts.at(1).isEmpty())
        return std::nullopt;
    return Parsed{parts.at(1), parts.at(2)};
}

} // namespace fleet_topics
