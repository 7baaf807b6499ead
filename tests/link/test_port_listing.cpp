/*
 * Runs the port listing against a scratch folder tree and checks the text it returns by substring.
 * Each data row describes nodes, symlinks, reported devices and port mappings. The test function
 * builds these on disk, hands them to PortListing::text and looks for the texts that must or must
 * not appear. Rows are written before the temporary path is known, so they use the placeholders
 * DEV and BYID, which are swapped for real paths at run time.
 */
#include "port_listing.h"
#include "port_map.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// What --list-ports prints, over a made-up /dev: device nodes are plain files in DEV and
// udev's stable names are relative symlinks in BYID, as udev makes them.
class TestPortListing : public QObject {
    Q_OBJECT
private slots:
    void listing_data();
    void listing();
};

void TestPortListing::listing_data() {
    QTest::addColumn<QStringList>("nodes");   // device files that exist in DEV
    QTest::addColumn<QStringList>("names");   // "name>target" symlinks made in BYID
    QTest::addColumn<QStringList>("devices"); // "node|description" the system reports
    // "N=path" entries, given to the PortMap in this order before the listing is made.
    QTest::addColumn<QStringList>("mappings");
    QTest::addColumn<QStringList>("present"); // texts the listing holds
    QTest::addColumn<QStringList>("absent");  // texts it does not

    const QString ftdi = QStringLiteral("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    const QString arduino = QStringLiteral("usb-Arduino__www.arduino.cc__0043_7563-if00");

    // The expected text runs from the heading to "Port numbers" in one piece, so an extra line
    // between them fails the row.
    QTest::newRow("no by-id folder")
        << QStringList{"ttyS0"} << QStringList() << QStringList{"ttyS0|16550A"} << QStringList()
        << QStringList{"Serial devices found:\n  DEV/ttyS0  16550A\nPort numbers"}
        << QStringList{"also", "Names under"};
    // The link target is relative to the by-id folder: BYID/../dev/ttyUSB0 leads to DEV/ttyUSB0.
    QTest::newRow("name of a listed adapter")
        << QStringList{"ttyUSB0"} << QStringList{ftdi + ">../dev/ttyUSB0"}
        << QStringList{"ttyUSB0|FT232R USB UART (FTDI)"} << QStringList()
        << QStringList{"  DEV/ttyUSB0  FT232R USB UART (FTDI)\n      also BYID/" + ftdi + "\n",
                       "Names under BYID stay the same when a USB adapter comes back under "
                       "another number;\n",
                       "  --port 1=BYID/" + ftdi + "\n"}
        << QStringList();
    // Nothing is reported here, so the node can only be found through its link, and its line ends
    // without a description.
    QTest::newRow("name of an adapter the system left out")
        << QStringList{"ttyACM0"} << QStringList{arduino + ">../dev/ttyACM0"} << QStringList()
        << QStringList()
        << QStringList{"Serial devices found:\n  DEV/ttyACM0\n      also BYID/" + arduino + "\n"}
        << QStringList{"(none)"};
    // Real names lead to character devices, which a directory listing treats apart.
    QTest::newRow("name of a character device")
        << QStringList() << QStringList{"usb-null>/dev/null"} << QStringList() << QStringList()
        << QStringList{"  /dev/null\n      also BYID/usb-null\n"} << QStringList();
    // The link dangles because no node is created, so both the name and the hint about stable
    // names must stay out.
    QTest::newRow("name left behind by an adapter that is gone")
        << QStringList() << QStringList{ftdi + ">../dev/ttyUSB3"} << QStringList() << QStringList()
        << QStringList{"Serial devices found:\n  (none)\n"} << QStringList{ftdi, "Names under"};
    // The FTDI adapter is reported first, yet the example must use the Arduino name, which sorts
    // before it.
    QTest::newRow("two adapters, each with its name")
        << QStringList{"ttyUSB0", "ttyACM0"}
        << QStringList{ftdi + ">../dev/ttyUSB0", arduino + ">../dev/ttyACM0"}
        << QStringList{"ttyUSB0|FTDI", "ttyACM0|Arduino"} << QStringList()
        << QStringList{"  DEV/ttyUSB0  FTDI\n      also BYID/" + ftdi + "\n",
                       "  DEV/ttyACM0  Arduino\n      also BYID/" + arduino + "\n",
                       "  --port 1=BYID/" + arduino + "\n"} // the first by name
        << QStringList();
    // Covers a name that resolves, one whose link dangles, and a plain path that is printed
    // without a remark. Unmapped numbers keep the default, so port 4 would be /dev/ttyS3.
    QTest::newRow("ports mapped to names")
        << QStringList{"ttyUSB1"} << QStringList{ftdi + ">../dev/ttyUSB1", "gone>../dev/ttyUSB4"}
        << QStringList{"ttyUSB1|FTDI"}
        << QStringList{"1=BYID/" + ftdi, "2=BYID/gone", "3=/dev/ttyUSB7"}
        << QStringList{"  1: BYID/" + ftdi + " (now DEV/ttyUSB1)\n",
                       "  2: BYID/gone (not there now)\n", "  3: /dev/ttyUSB7\n",
                       "  other numbers N: /dev/ttyS<N-1>\n"}
        << QStringList();
}

void TestPortListing::listing() {
    QFETCH(QStringList, nodes);
    QFETCH(QStringList, names);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, mappings);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("dev")));
    // Symlinks in the temporary path are resolved so that DEV matches the target of a followed
    // link. The folder must exist first, since canonicalPath() returns an empty string otherwise.
    const QString dev = QDir(root.filePath(QStringLiteral("dev"))).canonicalPath();
    const QString byId = root.filePath(QStringLiteral("by-id"));
    for (const QString &node : nodes) {
        QFile file(dev + QLatin1Char('/') + node);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Without names the folder is not created, so the listing gets a path that does not exist.
    if (!names.isEmpty())
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("by-id")));
    // The target is stored as written and need not exist, which lets a row make a dangling link.
    for (const QString &name : names) {
        const QStringList parts = name.split(QLatin1Char('>'));
        QVERIFY(QFile::link(parts[1], byId + QLatin1Char('/') + parts[0]));
    }
    QList<SerialDevice> reported;
    for (const QString &device : devices) {
        const QStringList parts = device.split(QLatin1Char('|'));
        reported.append({dev + QLatin1Char('/') + parts[0], parts[1]});
    }
    // Matching is case-sensitive, so a literal "/dev/ttyUSB7" in a row is left alone.
    const auto place = [&](QString text) {
        return text.replace(QLatin1String("BYID"), byId).replace(QLatin1String("DEV"), dev);
    };
    PortMap ports;
    for (const QString &mapping : mappings)
        QVERIFY(ports.addMapping(place(mapping), nullptr));

    const QString text = PortListing::text(reported, ports, byId);
    for (const QString &expected : present)
        QVERIFY2(text.contains(place(expected)), qPrintable(text));
    for (const QString &unexpected : absent)
        QVERIFY2(!text.contains(place(unexpected)), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestPortListing)
#include "test_port_listing.moc"
