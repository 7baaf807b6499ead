/*
 * Lists the plugged-in adapters, gives a chosen one a port number, and keeps a list current for a
 * viewer. The list joins three sources by resolved device path: the by-id names, the system's
 * facts and the port map. PortWatch rebuilds it on folder changes and timer ticks, and signals
 * only a difference. It keeps a reference to the map, which must outlive it, so a number newly
 * mapped there shows at the next refresh.
 */
#include "port_choices.h"

#include "port_listing.h"
#include "port_map.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

// A path that leads nowhere has an empty canonical form; the path itself is then compared instead.
QString resolved(const QString &path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

void PortChoices::readName(const QString &fileName, QString *maker, QString *serialNumber) {
    // usb-<vendor>_<model>_<serial>-if<NN>[-port<N>]: udev puts '_' for spaces.
    QString name = fileName;
    if (name.startsWith(QLatin1String("usb-")))
        name = name.mid(4);
    // Searched from the end, so an earlier "-if" inside the vendor or model stays in the name.
    const qsizetype ifAt = name.lastIndexOf(QLatin1String("-if"));
    if (ifAt > 0)
        name = name.left(ifAt);
    // "FTDI_FT232R_A50285BI" splits at its last underscore into "FTDI FT232R" and "A50285BI"; with
    // no underscore, all of it is the maker.
    const qsizetype last = name.lastIndexOf(QLatin1Char('_'));
    if (last > 0) {
        *maker = name.left(last).replace(QLatin1Char('_'), QLatin1Char(' '));
        *serialNumber = name.mid(last + 1);
    } else {
        *maker = name.replace(QLatin1Char('_'), QLatin1Char(' '));
        serialNumber->clear();
    }
}

QList<PortChoice> PortChoices::list(const QString &byIdDir, const PortMap &ports,
                                    const QList<AdapterFacts> &facts) {
    QList<PortChoice> choices;
    for (const StableName &name : PortListing::stableNames(byIdDir)) {
        PortChoice choice;
        choice.stableName = name.path;
        choice.device = name.device;
        readName(QFileInfo(name.path).fileName(), &choice.maker, &choice.serialNumber);
        for (const AdapterFacts &fact : facts) {
            if (resolved(fact.device) != name.device)
                continue;
            // An empty fact leaves what readName took from the name.
            if (!fact.maker.isEmpty())
                choice.maker = fact.maker;
            if (!fact.serialNumber.isEmpty())
                choice.serialNumber = fact.serialNumber;
        }
        // The lowest number that opens the device wins, whether mapped or by its default /dev/ttyS
        // path.
        for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort && !choice.port; ++port) {
            if (resolved(ports.deviceFor(port)) == name.device)
                choice.port = port;
        }
        choices.append(choice);
    }
    return choices;
}

QList<AdapterFacts> PortChoices::systemFacts() {
    QList<AdapterFacts> facts;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        facts.append({info.systemLocation(), info.manufacturer(), info.serialNumber()});
    return facts;
}

std::optional<int> PortChoices::numberFor(const PortChoice &choice, PortMap &ports,
                                          const std::function<bool(const QString &)> &exists) {
    if (choice.port)
        return choice.port;
    const auto there = [&](const QString &path) {
        return exists ? exists(path) : QFileInfo::exists(path);
    };
    std::optional<int> free;
    // With port 1 mapped, /dev/ttyS1 present and /dev/ttyS2 absent, this picks 3, so port 2 still
    // opens its own device.
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port) {
        if (ports.mappings().contains(port))
            continue;
        if (!there(ports.deviceFor(port))) {
            free = port;
            break;
        }
    }
    // Runs only if the first pass found nothing; the number taken here stops opening its own
    // /dev/ttyS device.
    for (int port = PortMap::kLastPort; port >= PortMap::kFirstPort && !free; --port) {
        if (!ports.mappings().contains(port))
            free = port;
    }
    if (free)
        ports.map(*free, choice.stableName);
    return free;
}

namespace {

// Compares by position, which works because both lists are sorted by name. The port counts too, so
// a changed mapping is a difference.
bool sameChoices(const QList<PortChoice> &a, const QList<PortChoice> &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].stableName != b[i].stableName || a[i].device != b[i].device ||
            a[i].maker != b[i].maker || a[i].serialNumber != b[i].serialNumber ||
            a[i].port != b[i].port)
            return false;
    }
    return true;
}

} // namespace

PortWatch::PortWatch(const PortMap &ports, QString byIdDir, Facts facts, QObject *parent)
    : QObject(parent), ports_(ports), dir_(std::move(byIdDir)), facts_(std::move(facts)) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &PortWatch::refresh);
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &PortWatch::refresh);
    timer_.start();
    // The first list is read without changed(); the owner takes it from choices().
    choices_ = PortChoices::list(dir_, ports_, facts_ ? facts_() : QList<AdapterFacts>());
    if (QFileInfo(dir_).isDir())
        watcher_.addPath(dir_);
}

void PortWatch::refresh() {
    // The watcher drops a folder that is deleted, so it is added again once it is back.
    if (watcher_.directories().isEmpty() && QFileInfo(dir_).isDir())
        watcher_.addPath(dir_);
    QList<PortChoice> now =
        PortChoices::list(dir_, ports_, facts_ ? facts_() : QList<AdapterFacts>());
    if (sameChoices(now, choices_))
        return;
    // Stored before the signal, so that slots calling choices() see the new list.
    choices_ = std::move(now);
    emit changed();
}
