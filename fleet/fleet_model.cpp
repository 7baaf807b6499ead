/*
 * Turns the broker's messages into a list of robots sorted by name, and tells listeners by index
 * what was added or changed. A robot enters the list with its first status or reading that is a
 * JSON object; a hold that arrives earlier waits in pendingHolds_ and is applied when the robot
 * appears. The hold on all robots is kept apart from each robot's own. Ages are worked out from
 * the clock at each call, so a display must ask again as time passes.
 */
#include "fleet_model.h"

#include "fleet_topics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// A missing key, or a number sent as text, gives no value rather than 0, so callers can tell
// unknown from zero.
std::optional<double> numberIn(const QJsonObject &object, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

} // namespace

FleetModel::FleetModel(std::function<qint64()> clock, QObject *parent)
    : QObject(parent), clock_(std::move(clock)) {}

// The binary search needs robots_ sorted by name, so a name must not be changed once its robot is
// in the list.
int FleetModel::indexOf(const QString &name) const {
    const auto at =
        std::lower_bound(robots_.cbegin(), robots_.cend(), name,
                         [](const RobotState &r, const QString &n) { return r.name < n; });
    return at != robots_.cend() && at->name == name ? int(at - robots_.cbegin()) : -1;
}

int FleetModel::robotFor(const QString &name) {
    const auto at =
        std::lower_bound(robots_.begin(), robots_.end(), name,
                         [](const RobotState &r, const QString &n) { return r.name < n; });
    const int index = int(at - robots_.begin());
    if (at != robots_.end() && at->name == name)
        return index;
    RobotState robot;
    robot.name = name;
    if (const auto hold = pendingHolds_.find(name); hold != pendingHolds_.end()) {
        robot.held = true;
        robot.heldBy = fleet_topics::holder(hold.value());
        pendingHolds_.erase(hold);
    }
    // Inserting shifts the later robots: with "a" and "c" known, "b" takes index 1 and "c" moves
    // to 2, so indexes kept from before are out of date. Listeners to robotAdded see only the name
    // and hold; the message's values follow with robotChanged.
    robots_.insert(index, robot);
    emit robotAdded(index);
    return index;
}

void FleetModel::handleMessage(const QString &topic, const QByteArray &payload) {
    const std::optional<fleet_topics::Parsed> parsed = fleet_topics::parse(topic);
    if (!parsed)
        return;
    const QString &leaf = parsed->leaf;
    if (leaf == QLatin1String("hold")) {
        // Any payload holds; the empty retained message that clears the topic ends it.
        const bool held = !payload.isEmpty();
        const QString by = held ? fleet_topics::holder(payload) : QString();
        if (parsed->robot == fleet_topics::kAll) {
            allHeld_ = held;
            allHeldBy_ = by;
            emit allHoldChanged();
            return;
        }
        const int index = indexOf(parsed->robot);
        // A hold alone does not make a robot. The newest payload replaces an earlier one, and a
        // release removes it, so a cleared hold is not applied later.
        if (index < 0) {
            if (held)
                pendingHolds_.insert(parsed->robot, payload);
            else
                pendingHolds_.remove(parsed->robot);
            return;
        }
        robots_[index].held = held;
        robots_[index].heldBy = by;
        emit robotChanged(index);
        return;
    }
    if (parsed->robot == fleet_topics::kAll)
        return;
    // Checked before robotFor(), so that other topics add no robot.
    if (leaf != QLatin1String("status") && leaf != QLatin1String("reading"))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return; // not one of the program's messages: no robot made of it
    const int index = robotFor(parsed->robot);
    // Taken only after robotFor(), whose insert may move the elements and leave an older reference
    // dangling.
    RobotState &robot = robots_[index];
    const QJsonObject object = document.object();
    if (leaf == QLatin1String("status")) {
        readStatus(robot, payload);
    } else {
        robot.online = true; // a reading comes only from a program that runs
        // A reading without a numeric bearing leaves the last one in place.
        if (const std::optional<double> bearing = numberIn(object, "bearing"))
            robot.bearing = bearing;
    }
    // An old last will, retained, says nothing of when the robot was last heard.
    if (robot.online || robot.lastHeardMs >= 0)
        robot.lastHeardMs = clock_();
    emit robotChanged(index);
}

void FleetModel::readStatus(RobotState &robot, const QByteArray &payload) {
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    // A missing state, or one that is not text, reads as empty and so counts as offline.
    robot.online = object.value(QLatin1String("state")).toString() == QLatin1String("online");
    if (!robot.online)
        return; // the last will says only that: the rest stays as last known
    const auto text = [&object](const char *key) {
        return object.value(QLatin1String(key)).toString();
    };
    // An online status replaces the whole set: a field it leaves out becomes empty or unknown
    // instead of keeping an old value.
    robot.link = text("link");
    robot.scansPerS = numberIn(object, "scans_per_s");
    robot.readingShare = numberIn(object, "reading_share");
    robot.verdict = text("verdict");
    robot.driver = text("driver");
    robot.automatic = text("automatic");
}

bool FleetModel::silent(const RobotState &robot) const {
    // Only a robot believed online can be silent; one that announced its end is offline instead.
    // An age of exactly kSilentMs already counts.
    return robot.online && robot.lastHeardMs >= 0 && clock_() - robot.lastHeardMs >= kSilentMs;
}

QString FleetModel::heardText(const RobotState &robot) const {
    if (robot.lastHeardMs < 0)
        return tr("not heard since this view started");
    // Whole seconds, rounded down, as are the minutes and hours below: 1999 ms is still "just
    // now", 119 s is given in seconds, 120 s becomes 2 min, 7199 s is 119 min and 7200 s is 2 h.
    const qint64 s = (clock_() - robot.lastHeardMs) / 1000;
    if (s < 2)
        return tr("just now");
    if (s < 120)
        return tr("%1 s ago").arg(s);
    if (s < 7200)
        return tr("%1 min ago").arg(s / 60);
    return tr("%1 h ago").arg(s / 3600);
}
