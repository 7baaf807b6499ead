/*
 * Lists the serial devices the system reports and turns them, with the port number map, into
 * readable text.
 */
#include "port_listing.h"

#include "port_map.h"

#include <QSerialPortInfo>
#include <QTextStream>

QList<SerialDevice> PortListing::availableDevices() {
    QList<SerialDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        // A device without a description would leave a leading space before the bracket; the trim
        // below removes it.
        if (!info.manufacturer().isEmpty())
            description += QStringLiteral(" (%1)").arg(info.manufacturer());
        devices.append({info.systemLocation(), description.trimmed()});
    }
    return devices;
}

QString PortListing::text(const QList<SerialDevice> &devices, const PortMap &ports) {
    QString out;
    QTextStream stream(&out);
    stream << "Serial devices found:\n";
    if (devices.isEmpty())
        stream << "  (none)\n";
    for (const SerialDevice &device : devices) {
        stream << "  " << device.path;
        if (!device.description.isEmpty())
            stream << "  " << device.description;
        stream << '\n';
    }
    stream << "Port numbers (" << PortMap::kFirstPort << " to " << PortMap::kLastPort
           << ") open:\n";
    // Only numbers with an entry in the map are listed one by one. The closing line covers the
    // rest by rule: number 3 without an entry stands for /dev/ttyS2.
    for (auto it = ports.mappings().cbegin(); it != ports.mappings().cend(); ++it)
        stream << "  " << it.key() << ": " << it.value() << '\n';
    stream << "  other numbers N: /dev/ttyS<N-1>\n";
    return out;
}
