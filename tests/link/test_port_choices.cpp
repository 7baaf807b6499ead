#include "port_choices.h"
#include "port_map.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

const char *kFtdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
const char *kCh340 = "usb-1a86_USB_Serial_5A7B012345-if00-port0";

// A fake /dev: device files, and a by-id folder of symlinks to them, as udev makes it.
struct FakeDev {
    QTemporaryDir dir;
    QString byId() const { return dir.filePath(QStringLiteral("serial/by-id")); }
    QString device(const QString &name) const { return dir.filePath(name); }
    QString stable(const char *name) const {
        return byId() + QLatin1Char('/') + QLatin1String(name);
    }
    bool plug(const char *name, const QString &device) {
        QFile file(this->device(device));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QDir().mkpath(byId());
        return QFile::link(this->device(device), stable(name));
    }
    // udev takes the name away with the device.
    bool unplug(const char *name, const QString &device) {
        return QFile::remove(stable(name)) && QFile::remove(this->device(device));
    }
};

} // namespace

// The adapters plugged in, from a fake device folder: names, makers, serial numbers, the
// port numbers that open them, a free number mapped to one that has none, and the list
// following plugging and unplugging.
class TestPortChoices : public QObject {
    Q_OBJECT
private slots:
    void readName_data();
    void readName();
    void listsWhatIsPluggedIn();
    void numberForMapsAFreeNumber();
    void watchFollowsPlugging();
};

void TestPortChoices::readName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("maker");
    QTest::addColumn<QString>("serial");
    QTest::newRow("FTDI") << kFtdi << "FTDI FT232R USB UART"
                          << "A50285BI";
    QTest::newRow("CH340") << kCh340 << "1a86 USB Serial"
                           << "5A7B012345";
    QTest::newRow("no serial number") << "usb-Prolific-if00-port0"
                                      << "Prolific"
                                      << "";
}

void TestPortChoices::readName() {
    QFETCH(QString, name);
    QFETCH(QString, maker);
    QFETCH(QString, serial);
    QString readMaker, readSerial;
    PortChoices::readName(name, &readMaker, &readSerial);
    QCOMPARE(readMaker, maker);
    QCOMPARE(readSerial, serial);
}

void TestPortChoices::listsWhatIsPluggedIn() {
    FakeDev dev;
    QVERIFY(dev.plug(kFtdi, QStringLiteral("ttyUSB0")));
    QVERIFY(dev.plug(kCh340, QStringLiteral("ttyUSB1")));
    // A name left by an adapter that is gone leads nowhere: not listed.
    QVERIFY(QFile::link(dev.device(QStringLiteral("ttyUSB9")),
                        dev.byId() + QStringLiteral("/usb-Gone_X_1-if00-port0")));
    PortMap ports;
    ports.map(3, dev.stable(kFtdi));                     // by its stable name
    ports.map(5, dev.device(QStringLiteral("ttyUSB1"))); // by its device
    // The system knows the maker's own words for one of them.
    const QList<AdapterFacts> facts = {
        {dev.device(QStringLiteral("ttyUSB1")), QStringLiteral("QinHeng Electronics"), QString()}};

    const QList<PortChoice> choices = PortChoices::list(dev.byId(), ports, facts);
    QCOMPARE(choices.size(), 2);
    // Sorted by name.
    QCOMPARE(choices[0].stableName, dev.stable(kCh340));
    QCOMPARE(choices[0].maker, QStringLiteral("QinHeng Electronics"));
    QCOMPARE(choices[0].serialNumber, QStringLiteral("5A7B012345"));
    QCOMPARE(choices[0].port, std::optional<int>(5));
    QCOMPARE(choices[1].stableName, dev.stable(kFtdi));
    QCOMPARE(choices[1].device,
             QFileInfo(dev.device(QStringLiteral("ttyUSB0"))).canonicalFilePath());
    QCOMPARE(choices[1].maker, QStringLiteral("FTDI FT232R USB UART"));
    QCOMPARE(choices[1].port, std::optional<int>(3));

    QVERIFY(PortChoices::list(dev.dir.filePath(QStringLiteral("none")), ports, {}).isEmpty());
}

void TestPortChoices::numberForMapsAFreeNumber() {
    FakeDev dev;
    QVERIFY(dev.plug(kFtdi, QStringLiteral("ttyUSB0")));
    PortMap ports;
    ports.map(2, QStringLiteral("/dev/pts/7"));
    QList<PortChoice> choices = PortChoices::list(dev.byId(), ports, {});
    QCOMPARE(choices.size(), 1);
    QVERIFY(!choices[0].port);

    // /dev/ttyS0 and /dev/ttyS2 are there (ports 1 and 3), 2 is mapped: 4 is the first free.
    const auto exists = [](const QString &path) {
        return path == QLatin1String("/dev/ttyS0") || path == QLatin1String("/dev/ttyS2");
    };
    QCOMPARE(PortChoices::numberFor(choices[0], ports, exists), std::optional<int>(4));
    QCOMPARE(ports.deviceFor(4), dev.stable(kFtdi));
    // Now it has one: the same number again, nothing more mapped.
    choices = PortChoices::list(dev.byId(), ports, {});
    QCOMPARE(choices[0].port, std::optional<int>(4));
    QCOMPARE(PortChoices::numberFor(choices[0], ports, exists), std::optional<int>(4));
    QCOMPARE(ports.mappings().size(), 2);

    // Every /dev/ttyS there: the first unmapped one from the top.
    PortMap busy;
    QCOMPARE(PortChoices::numberFor(PortChoices::list(dev.byId(), busy, {})[0], busy,
                                    [](const QString &) { return true; }),
             std::optional<int>(PortMap::kLastPort));
    // Every number mapped: none, and nothing changed.
    PortMap full;
    for (int port = PortMap::kFirstPort; port <= PortMap::kLastPort; ++port)
        full.map(port, QStringLiteral("/dev/null"));
    QVERIFY(!PortChoices::numberFor(PortChoices::list(dev.byId(), full, {})[0], full, exists));
    QCOMPARE(full.deviceFor(1), QStringLiteral("/dev/null"));
}

void TestPortChoices::watchFollowsPlugging() {
    FakeDev dev; // no by-id folder yet: nothing plugged in
    PortMap ports;
    PortWatch watch(ports, dev.byId(), [] { return QList<AdapterFacts>(); });
    QSignalSpy changed(&watch, &PortWatch::changed);
    QVERIFY(watch.choices().isEmpty());

    QVERIFY(dev.plug(kFtdi, QStringLiteral("ttyUSB0")));
    QTRY_COMPARE_WITH_TIMEOUT(watch.choices().size(), 1, 3000);
    QVERIFY(dev.plug(kCh340, QStringLiteral("ttyUSB1")));
    QTRY_COMPARE_WITH_TIMEOUT(watch.choices().size(), 2, 3000);
    QVERIFY(dev.unplug(kFtdi, QStringLiteral("ttyUSB0")));
    QTRY_COMPARE_WITH_TIMEOUT(watch.choices().size(), 1, 3000);
    QCOMPARE(watch.choices()[0].stableName, dev.stable(kCh340));
    const int changes = static_cast<int>(changed.count());
    QCOMPARE(changes, 3);
    // Nothing changes: no signal.
    QTest::qWait(1200);
    QCOMPARE(changed.count(), changes);
}

QTEST_GUILESS_MAIN(TestPortChoices)
#include "test_port_choices.moc"
