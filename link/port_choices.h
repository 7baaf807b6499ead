#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class PortMap;

// The serial adapters that are plugged in, to pick one from: each by its stable name under
// /dev/serial/by-id (udev builds it from the adapter's vendor, model and serial number, so it
// stays the same when the adapter comes back as another ttyUSBn), with its maker, its serial
// number and the port number that opens it now, if any.
struct PortChoice {
    QString stableName; // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    QString device;     // what it leads to now: /dev/ttyUSB0
    QString maker;
    QString serialNumber;
    std::optional<int> port; // the port number that opens this device, if one does
};

// What the system says of a device (QSerialPortInfo's fields), by its path.
struct AdapterFacts {
    QString device; // /dev/ttyUSB0
    QString maker;
    QString serialNumber;
};

class PortChoices {
public:
    // The adapters named in byIdDir that lead to a device, sorted by name; facts fill in the
    // maker and serial number where the system knows them, the name where it does not.
    static QList<PortChoice> list(const QString &byIdDir, const PortMap &ports,
                                  const QList<AdapterFacts> &facts);
    // What QSerialPortInfo says of the serial devices now.
    static QList<AdapterFacts> systemFacts();

    // The number to type for choice: the one that opens it, or else a free number newly
    // mapped to its stable name (the first one whose own /dev/ttyS device is not there, as
    // `exists` tells; else the first unmapped one from the top). None when all are mapped.
    static std::optional<int> numberFor(const PortChoice &choice, PortMap &ports,
                                        const std::function<bool(const QString &)> &exists = {});

    // The maker and serial number as udev wrote them into a by-id name, for adapters the
    // system's list leaves out: "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0" gives
    // "FTDI FT232R USB UART" and "A50285BI".
    static void readName(const QString &fileName, QString *maker, QString *serialNumber);
};

// The list of choices kept up to date while someone looks at it: read again when the by-id
// folder changes and once a second (the folder itself comes and goes with the first and last
// adapter); changed() only when it differs.
class PortWatch : public QObject {
    Q_OBJECT
public:
    using Facts = std::function<QList<AdapterFacts>()>;
    PortWatch(const PortMap &ports, QString byIdDir, Facts facts, QObject *parent = nullptr);

    const QList<PortChoice> &choices() const { return choices_; }
    QString byIdDir() const { return dir_; }
    // Reads the list again now.
    void refresh();

signals:
    void changed();

private:
    const PortMap &ports_;
    QString dir_;
    Facts facts_;
    QList<PortChoice> choices_;
    QFileSystemWatcher watcher_;
    QTimer timer_;
};
