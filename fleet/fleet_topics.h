#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The topics a room's view reads and writes, all under robot-compass/: it reads every
// robot's status, reading and hold, and sends stop, hold and identify, to one robot by its
// name or to every robot under the name "all".
namespace fleet_topics {

inline const QString kAll = QStringLiteral("all");

enum class Command { Stop, Hold, Identify };

QString topic(const QString &robot, const char *leaf);
QString commandTopic(const QString &robot, Command command);
// What the view sends with stop, identify and a hold: {"by":"NAME"}.
QByteArray byPayload(const QString &sender);
// The name in a hold's payload: {"by":"NAME"}'s, else empty (any payload holds).
QString holder(const QByteArray &payload);

// The filters the view subscribes to.
QStringList subscriptions();

// A topic the view reads, split: robot-compass/NAME/LEAF.
struct Parsed {
    QString robot;
    QString leaf;
};
std::optional<Parsed> parse(const QString &topic);

} // namespace fleet_topics
