/*
 * Three things are checked here: how two identities compare, how a USB serial number is found in a
 * sysfs tree, and what identity a real path gives. The first two run from tables, where each _data
 * slot fills the rows that the slot of the same name fetches and checks. The serial number rows
 * each build a throwaway sysfs tree, so they need no adapter plugged in, while the last test uses
 * a live pseudo terminal and real files.
 */
#include "device_identity.h"
#include "pty_peer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// QVariant must know the type before it can be a test table column and be read back with QFETCH.
Q_DECLARE_METATYPE(DeviceIdentity)

namespace {

// With {} the serial number is empty, which stands for a device that reports none, such as a pty
// reached by a symlink.
DeviceIdentity adapter(const QString &serial) {
    DeviceIdentity identity;
    identity.exists = true;
    identity.serialNumber = serial;
    return identity;
}

DeviceIdentity namedPty() {
    DeviceIdentity identity;
    identity.exists = true;
    identity.namedPseudoTerminal = true;
    return identity;
}

// A sysfs tree as the kernel lays out a USB serial adapter: /dev/char/MAJOR:MINOR leads to
// the tty's folder, below the USB interface, below the USB device that has the vendor id
// and the serial number.
class FakeSysfs {
public:
    QString root() const { return dir_.path(); }
    // A tty at `ttyDir` (below devices/) reached as char device 188:0.
    bool addTty(const QString &ttyDir) {
        // The link target is relative to dev/char, so two steps up lead back to the root wherever
        // the temporary directory lies. QFile::link makes no folders, hence both mkpath calls
        // first.
        return QDir(root()).mkpath(QStringLiteral("devices/") + ttyDir) &&
               QDir(root()).mkpath(QStringLiteral("dev/char")) &&
               QFile::link(QStringLiteral("../../devices/") + ttyDir,
                           root() + QStringLiteral("/dev/char/188:0"));
    }
    // Opening creates the file but not its folder, so addTty has to run first: its mkpath also
    // makes the USB device folders above the tty. A short write counts as failure.
    bool write(const QString &file, const QByteArray &content) {
        QFile out(root() + QStringLiteral("/devices/") + file);
        return out.open(QIODevice::WriteOnly) && out.write(content) == content.size();
    }

private:
    QTemporaryDir dir_;
};

const QString kUsbDevice = QStringLiteral("pci0000:00/0000:00:14.0/usb1/1-1");

} // namespace

// Whether what is found at the robot's device path later is the robot's device.
class TestDeviceIdentity : public QObject {
    Q_OBJECT
private slots:
    void match_data();
    void match();
    void usbSerialNumber_data();
    void usbSerialNumber();
    void ofRealNodes();
};

void TestDeviceIdentity::match_data() {
    QTest::addColumn<DeviceIdentity>("seen");
    QTest::addColumn<DeviceIdentity>("now");
    QTest::addColumn<int>("match");
    // Results go through the table as int, so the enum needs no metatype of its own.
    const int same = int(DeviceIdentity::Match::Same);
    const int numberOnly = int(DeviceIdentity::Match::NumberOnly);
    const int other = int(DeviceIdentity::Match::OtherAdapter);
    QTest::newRow("a symlink to a pty, another pty behind it now")
        << adapter({}) << adapter({}) << same;
    QTest::newRow("a pty named directly, a pty of that number now")
        << namedPty() << namedPty() << numberOnly;
    QTest::newRow("the same adapter") << adapter("A50285BI") << adapter("A50285BI") << same;
    QTest::newRow("another adapter") << adapter("A50285BI") << adapter("FT4XQ2") << other;
    // The order matters: a number seen earlier and missing now is a mismatch, while the reverse,
    // in the last row, is not.
    QTest::newRow("a device without a serial number where the adapter was")
        << adapter("A50285BI") << adapter({}) << other;
    // Nothing tells two such devices apart: as a path, it is opened.
    QTest::newRow("no serial number seen") << adapter({}) << adapter("FT4XQ2") << same;
}

void TestDeviceIdentity::match() {
    QFETCH(DeviceIdentity, seen);
    QFETCH(DeviceIdentity, now);
    QFETCH(int, match);
    QCOMPARE(int(seen.match(now)), match);
}

void TestDeviceIdentity::usbSerialNumber_data() {
    QTest::addColumn<QString>("tty");
    QTest::addColumn<QStringList>("files"); // below devices/: name, content, name, content...
    QTest::addColumn<QString>("serial");
    const QString usbTty = kUsbDevice + "/1-1:1.0/ttyUSB0/tty/ttyUSB0";
    const QString vendor = kUsbDevice + "/idVendor";
    const QString serial = kUsbDevice + "/serial";
    QTest::newRow("an FTDI adapter")
        << usbTty << QStringList{vendor, "0403\n", serial, "A50285BI\n"} << "A50285BI";
    // The tty folder is three levels below the USB device here but four for ttyUSB0, so a fixed
    // number of steps up would fail one of the rows.
    QTest::newRow("a CDC ACM device")
        << kUsbDevice + "/1-1:1.0/tty/ttyACM0"
        << QStringList{vendor, "2341\n", serial, "95735353032351F0E1E1\n"}
        << "95735353032351F0E1E1";
    // Outer blanks and the newline go, the inner run of space, tab, space becomes one underscore,
    // and \x01, the slash and the comma become one each; # and + stay.
    QTest::newRow("blanks and other characters as udev reports them")
        << usbTty << QStringList{vendor, "1a86\n", serial, "  AB \t CD\x01/x,y#1+2\n"}
        << "AB_CD__x_y#1+2";
    QTest::newRow("an adapter without a serial number")
        << usbTty << QStringList{vendor, "1a86\n"} << QString();
    QTest::newRow("a port on the main board")
        << QStringLiteral("platform/serial8250/tty/ttyS1") << QStringList() << QString();
    // The root hub above has a serial number too; the adapter's own is the one.
    QTest::newRow("the nearest USB device counts")
        << usbTty
        << QStringList{vendor,
                       "0403\n",
                       serial,
                       "A50285BI\n",
                       "pci0000:00/0000:00:14.0/usb1/idVendor",
                       "1d6b\n",
                       "pci0000:00/0000:00:14.0/usb1/serial",
                       "0000:00:14.0\n"}
        << "A50285BI";
    // Of the 100000 characters only the first 256 are expected back.
    QTest::newRow("a serial file without end is read only so far")
        << usbTty << QStringList{vendor, "0403\n", serial, QString(100000, 'x')}
        << QString(256, 'x');
}

void TestDeviceIdentity::usbSerialNumber() {
    QFETCH(QString, tty);
    QFETCH(QStringList, files);
    QFETCH(QString, serial);
    FakeSysfs sys;
    QVERIFY(sys.addTty(tty));
    // Names and contents alternate, so the step is two; an empty list writes nothing.
    for (int i = 0; i + 1 < files.size(); i += 2)
        QVERIFY(sys.write(files.at(i), files.at(i + 1).toLatin1()));
    QCOMPARE(DeviceIdentity::usbSerialNumberOf(188, 0, sys.root()), serial);
    // Another device number leads nowhere in this tree.
    QCOMPARE(DeviceIdentity::usbSerialNumberOf(188, 1, sys.root()), QString());
}

void TestDeviceIdentity::ofRealNodes() {
    PtyPeer robot;
    QVERIFY(robot.isValid());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    QVERIFY(QFile::link(robot.slavePath(), link));
    const QString file = dir.filePath(QStringLiteral("plain"));
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));

    const DeviceIdentity pty = DeviceIdentity::of(robot.slavePath());
    QVERIFY(pty.exists);
    QVERIFY(pty.namedPseudoTerminal);
    QCOMPARE(pty.serialNumber, QString());
    // Same device as above, but the flag depends on the path as given, not on where it leads.
    const DeviceIdentity linked = DeviceIdentity::of(link);
    QVERIFY(linked.exists);
    QVERIFY(!linked.namedPseudoTerminal);
    QVERIFY(DeviceIdentity::of(file).exists);
    QVERIFY(!DeviceIdentity::of(file).namedPseudoTerminal);
    QVERIFY(!DeviceIdentity::of(QStringLiteral("/dev/null")).namedPseudoTerminal);
    QVERIFY(!DeviceIdentity::of(dir.filePath(QStringLiteral("gone"))).exists);
    // This removes the link itself, not the pty behind it, and frees the name, since QFile::link
    // does not overwrite.
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), link));
    QVERIFY(!DeviceIdentity::of(link).exists); // dangling
}

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "test_device_identity.moc"
