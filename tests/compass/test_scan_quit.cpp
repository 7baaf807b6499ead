/*
 * Quits the application while ScanCompass waits on its first command, and checks that the scan
 * ends as Aborted, sends nothing further and leaves the stored reading and history as they were.
 */
#include "command_exchange.h"
#include "compass_offsets.h"
#include "compass_scan.h"
#include "fake_serial_port.h"
#include "reading_store.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

namespace {

struct Inputs : ScanInputs {
    bool showRaw() const override { return false; }
};

} // namespace

// Kept alone: after exit() no event loop runs again in this process.
class TestScanQuit : public QObject {
    Q_OBJECT
private slots:
    void quittingDuringTheFirstCommandAbortsTheScan();
};

void TestScanQuit::quittingDuringTheFirstCommandAbortsTheScan() {
    FakeSerialPort port;
    CommandExchange link(port);
    QVERIFY(link.openPort(QStringLiteral("/dev/fake")));
    ReadingStore store;
    // Marks set beforehand: a scan that cleared the store before its first command had succeeded
    // would wipe them.
    store.haveReading = true;
    store.dotCount[5] = 1;
    Inputs inputs;
    CompassOffsets offsets;
    CompassScan scan(link, store, offsets, inputs);
    // The zero timer fires only when events are processed, which first happens inside ScanCompass,
    // so exit() arrives during the scan and not before it.
    QTimer::singleShot(0, &link, [] { QCoreApplication::exit(0); });

    QCOMPARE(scan.ScanCompass(true), CompassScan::Result::Aborted);
    QCOMPARE(port.writtenFrames(), QStringList({"[[iC0=2]]"}));
    QVERIFY(store.haveReading);
    QCOMPARE(int(store.dotCount[5]), 1);
}

QTEST_GUILESS_MAIN(TestScanQuit)
#include "test_scan_quit.moc"
