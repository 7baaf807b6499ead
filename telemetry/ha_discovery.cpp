/*
 * Builds the Home Assistant MQTT discovery messages, one for each row of a sensor table, that
 * present a program as a device. They carry no readings: each points to a topic the program
 * publishes on and has a template that picks one JSON field from it. Sending them is left to the
 * caller.
 */
#include "ha_discovery.h"

#include "telemetry_publisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace ha_discovery {

// Replaces each character outside the set by an underscore, so "lab robot 2" becomes
// "lab_robot_2".
QString idOf(const QString &name) {
    QString id = name;
    id.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return id;
}

namespace {

struct Sensor {
    const char *key;
    const char *name;
    const char *leaf; // the program's topic that carries the value
    const char *field;
    const char *unit; // none: a text
    const char *icon;
};

// The heading is the bearing: degrees clockwise from magnetic north, 0 to 360.
const Sensor kSensors[] = {
    {"heading", "Heading", "reading", "bearing", "\u00B0", "mdi:compass"},
    {"link", "Link", "status", "link", nullptr, "mdi:serial-port"},
    {"calibration", "Calibration", "status", "verdict", nullptr, "mdi:compass-rose"},
};

} // namespace

QList<Message> messages(const QString &name, const QString &version) {
    // The cleaned id serves for identifiers only; the topics below keep the name as given, since
    // they must equal those the publisher uses.
    const QString id = idOf(name);
    // Repeated in every configuration: Home Assistant groups entities with the same identifiers
    // under one device.
    const QJsonObject device{
        {QStringLiteral("identifiers"), QJsonArray{QStringLiteral("robot-compass-%1").arg(id)}},
        {QStringLiteral("name"), name},
        {QStringLiteral("manufacturer"), QStringLiteral("robot-compass")},
        {QStringLiteral("model"), QStringLiteral("robot-compass")},
        {QStringLiteral("sw_version"), version}};
    QList<Message> out;
    for (const Sensor &sensor : kSensors) {
        // For r1 and the key link this is robot_compass_r1_link. Home Assistant knows an entity by
        // it, so a changed pattern would make new entities.
        const QString unique =
            QStringLiteral("robot_compass_%1_%2").arg(id, QLatin1String(sensor.key));
        const QString field = QLatin1String(sensor.field);
        QJsonObject config{
            {QStringLiteral("name"), QLatin1String(sensor.name)},
            {QStringLiteral("unique_id"), unique},
            {QStringLiteral("object_id"), unique},
            {QStringLiteral("state_topic"), TelemetryPublisher::topic(name, sensor.leaf)},
            // The offline status has no such field: the last value stays, greyed by the
            // availability.
            {QStringLiteral("value_template"),
             QStringLiteral("{{ value_json.%1 if value_json.%1 is defined else this.state }}")
                 .arg(field)},
            {QStringLiteral("availability_topic"), TelemetryPublisher::topic(name, "status")},
            {QStringLiteral("availability_template"), QStringLiteral("{{ value_json.state }}")},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            {QStringLiteral("icon"), QLatin1String(sensor.icon)},
            {QStringLiteral("device"), device}};
        // A state class marks a numeric measurement, so the sensors that carry text get neither it
        // nor a unit.
        if (sensor.unit) {
            config.insert(QStringLiteral("unit_of_measurement"), QString::fromUtf8(sensor.unit));
            config.insert(QStringLiteral("state_class"), QStringLiteral("measurement"));
        }
        out.append({QStringLiteral("homeassistant/sensor/%1/config").arg(unique),
                    QJsonDocument(config).toJson(QJsonDocument::Compact)});
    }
    return out;
}

} // namespace ha_discovery
