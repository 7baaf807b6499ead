#pragma once

#include <QByteArray>

class FleetCommander;

// The fleet view's state for the web page, one JSON object: the broker's state, the rights
// (why a command is off), the hold on every robot, the last message and every robot with its
// tile's texts.
QByteArray fleetStateJson(FleetCommander &commander, const QString &message);
