#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// Home Assistant's MQTT discovery: one retained config message a sensor, under
// homeassistant/sensor/<unique id>/config, that points Home Assistant at the program's own
// topics (the heading from "reading", the link's state and the calibration's verdict from
// "status"), with the robot as the device and "status" (its last will) as the availability.
namespace ha_discovery {

struct Message {
    QString topic;
    QByteArray payload;
};

// A robot name as Home Assistant takes it in ids: letters, digits, "_" and "-" only.
QString idOf(const QString &name);

QList<Message> messages(const QString &name, const QString &version);

} // namespace ha_discovery
