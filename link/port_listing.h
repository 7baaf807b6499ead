#pragma once

#include <QList>
#include <QString>

class PortMap;

// What --list-ports prints: the serial devices the system reports, the stable names udev
// gives them, and which device each port number opens.
struct SerialDevice {
    QString path;
    QString description;
};

// A name under /dev/serial/by-id: udev builds it from a USB adapter's vendor, model and
// serial number, so it stays the same when the adapter comes back as another ttyUSBn.
struct StableName {
    QString path;   // the name itself
    QString device; // the device it leads to, every symlink resolved
};

class PortListing {
public:
    static constexpr const char *kByIdDir = "/dev/serial/by-id";

    // The serial devices the system knows of (pseudo-terminals are never among them).
    static QList<SerialDevice> availableDevices();
    // The names in byIdDir that lead to a device that is there, sorted by name.
    static QList<StableName> stableNames(const QString &byIdDir);
    // The listing, with the stable names found in byIdDir.
    static QString text(const QList<SerialDevice> &devices, const PortMap &ports,
                        const QString &byIdDir = QLatin1String(kByIdDir));
};
