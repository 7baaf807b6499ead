#pragma once

#include <QList>
#include <QString>

class PortMap;

// What --list-ports prints: the serial devices the system reports and which device each
// port number opens.
struct SerialDevice {
    QString path;
    QString description;
};

class PortListing {
public:
    // The serial devices the system knows of (pseudo-terminals are never among them).
    static QList<SerialDevice> availableDevices();
    static QString text(const QList<SerialDevice> &devices, const PortMap &ports);
};
