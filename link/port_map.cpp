/*
 * Keeps the operator's port mappings and computes a ttyS path for every other number; only
 * addMapping() checks the range, while map() and deviceFor() accept any number.
 */
#include "port_map.h"

QString PortMap::deviceFor(int port) const {
    const auto it = mapped_.find(port);
    if (it != mapped_.end())
        return it.value();
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
}

void PortMap::map(int port, const QString &device) {
    mapped_.insert(port, device);
}

bool PortMap::addMapping(const QString &spec, QString *error) {
    const qsizetype eq = spec.indexOf(QLatin1Char('='));
    bool ok = false;
    // A missing "=" (-1) or a leading one (0) leaves ok false, so both are refused below.
    const int port = eq > 0 ? spec.left(eq).trimmed().toInt(&ok) : 0;
    const QString device = eq > 0 ? spec.mid(eq + 1) : QString();
    if (!ok || port < kFirstPort || port > kLastPort || device.isEmpty()) {
        if (error)
            *error = QStringLiteral("expected N=DEVICE with N from %1 to %2, got \"%3\"")
                         .arg(kFirstPort)
                         .arg(kLastPort)
                         .arg(spec);
        return false;
    }
    map(port, device);
    return true;
}
