#pragma once

#include <QString>

// What tells the robot's device apart from another one found at its path later. A
// pseudo-terminal named directly (/dev/pts/N) is only a number, which the system hands to
// the next program that asks for a terminal: once it has gone, whatever comes back under
// that number is someone else's. A USB adapter has the serial number it reports. A symlink
// (a udev rule's name, robot-sim's --link) is followed to whatever it leads to now.
struct DeviceIdentity {
    static constexpr const char *kSysRoot = "/sys";

    // What is at path now; sysRoot is where sysfs is mounted.
    static DeviceIdentity of(const QString &path, const QString &sysRoot = QLatin1String(kSysRoot));
    // The serial number of the USB device that the character device major:minor belongs to,
    // as sysfs has it, in the form udev reports it (ID_SERIAL_SHORT); empty for a device not
    // on USB, or one without a serial number.
    static QString usbSerialNumberOf(uint major, uint minor, const QString &sysRoot);

    enum class Match {
        Same,         // nothing tells it from the device seen first: open it
        NumberOnly,   // a pseudo-terminal named directly: never open it again
        OtherAdapter, // a device with another serial number (or none) is there now
    };
    // Whether `now`, found later at the path where this device was seen, may be opened as it.
    Match match(const DeviceIdentity &now) const;

    bool exists = false;
    // The path is a pseudo-terminal's own node, not a symlink to one.
    bool namedPseudoTerminal = false;
    QString serialNumber;
};
