#pragma once

#include <QMap>
#include <QString>
#include <optional>

// Which device the operator's port number opens. Port N is /dev/ttyS<N-1> (port 1 is
// /dev/ttyS0, as COM1 is on Linux) unless mapped to another device ("3=/dev/ttyUSB0").
class PortMap {
public:
    static constexpr int kFirstPort = 1;
    static constexpr int kLastPort = 40;

    QString deviceFor(int port) const;
    void map(int port, const QString &device);
    // Parses "N=DEVICE" with N from 1 to 40 and a non-empty device; false (and an
    // explanation in *error) otherwise.
    bool addMapping(const QString &spec, QString *error);
    const QMap<int, QString> &mappings() const { return mapped_; }

private:
    QMap<int, QString> mapped_;
};
