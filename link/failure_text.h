#pragma once

#include <QString>

// Why a serial device would not open, as far as the port can tell.
enum class OpenFailure {
    Other,      // anything else: the system's own words are all there is
    NoDevice,   // there is no such device
    Permission, // the system refused access to the device
    NotSerial,  // the device is there but is not a serial port (/dev/null, a plain file)
    InUse,      // another program (another robot-compass, under any name of the device) has it
};

// What the file system says about a device, for saying who may open it.
struct DeviceFacts {
    bool exists = false;
    bool isCharDevice = false;
    QString owner;
    QString group;
    unsigned mode = 0; // permission bits, 0777 and below
    bool userIsOwner = false;
    bool userInGroup = false;
    bool userMayOpen = false; // read and write access for this process

    static DeviceFacts of(const QString &path);
};

// The line's failures in words a robot builder understands: what happened and what to do.
// The system's own words follow in brackets where they add anything.
namespace failuretext {

QString openFailed(const QString &device, OpenFailure failure, const QString &systemReason,
                   const DeviceFacts &facts);
QString lineLost(const QString &systemReason);
// holder: the process id of the program that has the device, 0 if unknown.
QString inUse(int port, const QString &device, qint64 holder);

} // namespace failuretext
