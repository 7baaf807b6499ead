/*
 * Builds the text that shows which serial devices exist and which of them a port number opens.
 * text() gets the device list from its caller and reads the stable names itself, then joins the
 * two by comparing paths with every symlink resolved, because one device can be reached under
 * several names. Nothing is kept between calls, so a listing holds for the moment it was made.
 */
#include "port_listing.h"

#include "port_map.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QTextStream>
#include <algorithm>

namespace {

// A device path with every symlink resolved; the path itself if it is not there.
QString resolved(const QString &path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QList<SerialDevice> PortListing::availableDevices() {
    QList<SerialDevice> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty())
            description += QStringLiteral(" (%1)").arg(info.manufacturer());
        // Without a description the text would start with the space before the bracket, which
        // trimmed() removes: "" and the maker "Acme" give "(Acme)".
        devices.append({info.systemLocation(), description.trimmed()});
    }
    return devices;
}

QList<StableName> PortListing::stableNames(const QString &byIdDir) {
    QList<StableName> names;
    const QDir dir(byIdDir);
    // The entries are symlinks to character devices, which Qt counts as system files: without
    // QDir::System they would be left out. A missing directory yields an empty list.
    for (const QFileInfo &entry : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        // A name left behind by an adapter that is gone leads nowhere: not worth showing.
        const QString device = entry.canonicalFilePath();
        if (!device.isEmpty())
            names.append({entry.absoluteFilePath(), device});
    }
    return names;
}

QString PortListing::text(const QList<SerialDevice> &devices, const PortMap &ports,
                          const QString &byIdDir) {
    const QList<StableName> names = stableNames(byIdDir);
    // Devices udev names but the system's list leaves out still get their line.
    QList<SerialDevice> shown = devices;
    for (const StableName &name : names) {
        // The search runs over the growing list, so a second name for a device just added finds it
        // and adds no second line.
        const bool listed = std::any_of(shown.cbegin(), shown.cend(), [&](const SerialDevice &d) {
            return resolved(d.path) == name.device;
        });
        if (!listed)
            shown.append({name.device, QString()});
    }

    QString out;
    QTextStream stream(&out);
    stream << "Serial devices found:\n";
    if (shown.isEmpty())
        stream << "  (none)\n";
    for (const SerialDevice &device : shown) {
        stream << "  " << device.path;
        if (!device.description.isEmpty())
            stream << "  " << device.description;
        stream << '\n';
        const QString target = resolved(device.path);
        for (const StableName &name : names) {
            if (name.device == target)
                stream << "      also " << name.path << '\n';
        }
    }
    stream << "Port numbers (" << PortMap::kFirstPort << " to " << PortMap::kLastPort
           << ") open:\n";
    for (auto it = ports.mappings().cbegin(); it != ports.mappings().cend(); ++it) {
        stream << "  " << it.key() << ": " << it.value();
        const QFileInfo mapped(it.value());
        // Only a mapping that is itself a symlink gets a note, since a plain device path already
        // says what it opens. An empty canonical path means the link dangles.
        if (mapped.isSymLink()) {
            const QString device = mapped.canonicalFilePath();
            stream << (device.isEmpty() ? QStringLiteral(" (not there now)")
                                        : QStringLiteral(" (now %1)").arg(device));
        }
        stream << '\n';
    }
    stream << "  other numbers N: /dev/ttyS<N-1>\n";
    // The example takes the first name, so the list must not be empty here.
    if (!names.isEmpty()) {
        stream << "Names under " << byIdDir
               << " stay the same when a USB adapter comes back under another number;\n"
                  "map a port to one so that a run finds its adapter again after an unplug:\n"
               << "  --port 1=" << names.first().path << '\n';
    }
    return out;
}
