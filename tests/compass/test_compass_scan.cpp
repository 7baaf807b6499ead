/*
 * Runs CompassScan against a scripted robot and checks what each outcome leaves behind: the
 * result, the commands on the line, the link's cmdOk() and the ReadingStore. Two tests go through
 * a pseudo terminal and a real QtSerialPort; the others use FakeRobot, which answers in process.
 * Where a scan must leave the store alone, ScanOverEarlierReading fills it first and keeps a copy
 * to compare with. Offsets and the raw switch live outside the scan, so a test can change them
 * after the scan is built, even while it waits for its reply.
 */
#include "command_exchange.h"
#include "compass_offsets.h"
#include "compass_scan.h"
#include "fake_serial_port.h"
#include "pty_peer.h"
#include "qt_serial_port.h"
#include "reading_store.h"

#include <QtTest>

namespace {

// Three big-endian 16-bit words: 012C is 300, a heading of 30.0 degrees in tenths; FF38 is -200
// (s1) and 0064 is 100 (s2). The raw vector takes x from s2 and y from minus s1, so it is (100,
// 200).
const QByteArray kExampleReply = "<i:01 2C FF 38 00 64>";

// Holds both things a scan asks the operator for. The scan takes them as two arguments, the
// offsets and this object for showRaw(), so tests pass inputs.offsets and inputs side by side.
struct Inputs : ScanInputs {
    CompassOffsets offsets;
    bool raw = false;
    void setX(const QString &text) { offsets.type(CompassOffsets::Axis::X, text); }
    void setY(const QString &text) { offsets.type(CompassOffsets::Axis::Y, text); }
    bool showRaw() const override { return raw; }
};

// A store that has seen an earlier reading, so that an empty scan can be told apart.
void fillWithEarlierReading(ReadingStore &store) {
    store.haveReading = true;
    store.rawX = 7;
    store.rawY = 8;
    store.adjX = 9;
    store.adjY = 10;
    store.vecAngle = 42;
    store.devHeading = 12.5f;
    store.maxRange = 321;
    store.dotCount[42] = 3;
    store.dotX[42] = 9;
    store.rawDotY[42] = 8;
}

// Leaves haveReading out, because a scan without a valid reply clears that flag while the rest
// must stay; tests check it separately. A failing QCOMPARE returns from this helper only, so the
// calling test is marked as failed but runs on.
void compareHistoryAndVectors(const ReadingStore &a, const ReadingStore &b) {
    QCOMPARE(a.rawX, b.rawX);
    QCOMPARE(a.rawY, b.rawY);
    QCOMPARE(a.adjX, b.adjX);
    QCOMPARE(a.adjY, b.adjY);
    QCOMPARE(a.vecAngle, b.vecAngle);
    QCOMPARE(a.devHeading, b.devHeading);
    QCOMPARE(a.maxRange, b.maxRange);
    QVERIFY(a.dotX == b.dotX && a.dotY == b.dotY && a.dotCount == b.dotCount);
    QVERIFY(a.rawDotX == b.rawDotX && a.rawDotY == b.rawDotY && a.rawDotCount == b.rawDotCount);
}

// A scan over a store that has seen an earlier reading: a scan that must leave the store
// alone is checked against what it held before.
struct ScanOverEarlierReading {
    explicit ScanOverEarlierReading(CommandExchange &link)
        : scan(link, store, inputs.offsets, inputs) {
        fillWithEarlierReading(store);
        before = store;
    }
    void checkStoreUntouched() const { compareHistoryAndVectors(store, before); }

    ReadingStore store;
    ReadingStore before;
    Inputs inputs;
    // Declared last because it is built from the store and the inputs, and members are built in
    // the order of their declaration. It is also destroyed first, before what it was given.
    CompassScan scan;
};

// The robot on an in-process line: acknowledges the select command and answers the read
// command with a scripted body.
struct FakeRobot {
    FakeSerialPort port;
    CommandExchange link{port};
    QByteArray readReply = kExampleReply;
    std::function<void()> onRead;

    FakeRobot() {
        // The reply function captures this, so a FakeRobot has to stay where it was built: a
        // copy's port would still answer from the first object's readReply and onRead.
        port.setAutoReply([this](const QByteArray &frame) -> QByteArray {
            if (frame == "[[iC0=2]]")
                return "<ok>";
            if (frame == "[[iC0?6]]") {
                // Runs before the reply is handed back, so whatever the hook changes happens while
                // the scan is still waiting for its reading.
                if (onRead)
                    onRead();
                return readReply;
            }
            // Any other frame gets silence, so a wrongly spelled command shows up as a missing
            // reply.
            return {};
        });
    }
};

// Keeps what it is told of every scan.
struct ScanLog : ScanObserver {
    std::vector<ScanValues> scans;
    void scanDone(const ScanValues &scan) override { scans.push_back(scan); }
};

} // namespace

class TestCompassScan : public QObject {
    Q_OBJECT
private slots:
    void overPseudoTerminal();
    void overPseudoTerminalWithoutReply();

    void notRun_data();
    void notRun();
    void invalidReply_data();
    void invalidReply();
    void offsetsReadAfterTheWait();
    void offsetsInTheUsersLocale();
    void observerSeesEveryScan_data();
    void observerSeesEveryScan();
};

void TestCompassScan::overPseudoTerminal() {
    PtyPeer peer;
    QVERIFY(peer.isValid());
    // The responder is given the frame without its outer brackets: "[[iC0=2]]" on the line arrives
    // here as "[iC0=2]".
    peer.setResponder([](const QByteArray &body) -> QByteArray {
        if (body == "[iC0=2]")
            return "<ok>";
        if (body == "[iC0?6]")
            return kExampleReply;
        return {};
    });
    QtSerialPort port;
    CommandExchange link(port);
    QVERIFY2(link.openPort(peer.slavePath()), qPrintable(link.portError()));
    ReadingStore store;
    Inputs inputs;
    CompassScan scan(link, store, inputs.offsets, inputs);

    QCOMPARE(scan.ScanCompass(true), CompassScan::Result::Reading);
    QCOMPARE(peer.received(), QByteArray("[[iC0=2]][[iC0?6]]"));
    QVERIFY(link.cmdOk());
    QVERIFY(store.haveReading);
    QCOMPARE(store.devHeading, 30.0f);
    QCOMPARE(store.adjX, 100.0f);
    QCOMPARE(store.adjY, 200.0f);
    // With both offsets at zero the corrected vector is (100, 200). Its angle, measured clockwise
    // from +y, is atan(100 / 200) = 26.57 degrees, counted in slot 27; the other 359 slots must
    // stay empty.
    QCOMPARE(int(store.dotCount[27]), 1);
    QCOMPARE(int(std::count(store.dotCount.begin(), store.dotCount.end(), 0)), 359);
    link.closePort();
}

void TestCompassScan::overPseudoTerminalWithoutReply() {
    PtyPeer peer;
    QVERIFY(peer.isValid());
    QtSerialPort port;
    CommandExchange link(port);
    QVERIFY2(link.openPort(peer.slavePath()), qPrintable(link.portError()));
    ScanOverEarlierReading fixture(link);

    QCOMPARE(fixture.scan.ScanCompass(true), CompassScan::Result::NoReading);
    // The peer has no responder, so even the select command goes unanswered. The read command is
    // sent all the same, and the scan gives up only when that one brings nothing either.
    QCOMPARE(peer.received(), QByteArray("[[iC0=2]][[iC0?6]]"));
    QVERIFY(!link.cmdOk());
    QVERIFY(!fixture.store.haveReading);
    fixture.checkStoreUntouched();
    link.closePort();
}

void TestCompassScan::notRun_data() {
    // The scan needs both an open link and a run in progress; each row takes away at least one of
    // them.
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("running");
    QTest::newRow("link closed") << false << true;
    QTest::newRow("no run") << true << false;
    QTest::newRow("neither") << false << false;
}

void TestCompassScan::notRun() {
    QFETCH(bool, connected);
    QFETCH(bool, running);
    FakeRobot robot;
    if (connected)
        QVERIFY(robot.link.openPort(QStringLiteral("/dev/fake")));
    ScanOverEarlierReading fixture(robot.link);
    QCOMPARE(fixture.scan.ScanCompass(running), CompassScan::Result::NotRun);
    QVERIFY(robot.port.written().isEmpty());
    // A scan that did not run says nothing about the sensor, so the earlier reading stays valid.
    // This is the difference from NoReading, which clears the flag.
    QVERIFY(fixture.store.haveReading);
    fixture.checkStoreUntouched();
}

void TestCompassScan::invalidReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("no reply") << QByteArray();
    QTest::newRow("empty body") << QByteArray("<>");
    QTest::newRow("other prefix") << QByteArray("<I:01 2C FF 38 00 64>");
    QTest::newRow("too short") << QByteArray("<i:01 2C FF 38 00 6>");
    QTest::newRow("unfinished frame") << QByteArray("<i:01 2C FF 38 00 64");
}

void TestCompassScan::invalidReply() {
    QFETCH(QByteArray, reply);
    FakeRobot robot;
    robot.readReply = reply;
    QVERIFY(robot.link.openPort(QStringLiteral("/dev/fake")));
    ScanOverEarlierReading fixture(robot.link);

    QCOMPARE(fixture.scan.ScanCompass(true), CompassScan::Result::NoReading);
    // The select command is acknowledged in these rows, so the false cmdOk() below comes from the
    // read command's bad reply alone.
    QCOMPARE(robot.port.writtenFrames(), QStringList({"[[iC0=2]]", "[[iC0?6]]"}));
    QVERIFY(!robot.link.cmdOk());
    QVERIFY(!fixture.store.haveReading);
    fixture.checkStoreUntouched();
}

void TestCompassScan::offsetsReadAfterTheWait() {
    FakeRobot robot;
    QVERIFY(robot.link.openPort(QStringLiteral("/dev/fake")));
    ReadingStore store;
    Inputs inputs;
    inputs.setX(QStringLiteral("abc"));
    // The operator types while the scan waits for the reading.
    robot.onRead = [&inputs] {
        inputs.setX(QStringLiteral("-100"));
        inputs.setY(QStringLiteral("-200"));
        inputs.raw = true;
    };
    CompassScan scan(robot.link, store, inputs.offsets, inputs);
    QCOMPARE(scan.ScanCompass(true), CompassScan::Result::Reading);
    // 100 - 100 and 200 - 200 give a zero vector, whose angle is taken as 0. Had the scan read the
    // offsets before the wait, y would still have been "0" and adjY 200.
    QCOMPARE(store.adjX, 0.0f);
    QCOMPARE(store.adjY, 0.0f);
    QCOMPARE(store.vecAngle, 0.0f);
    // Show Raw was on by then: the raw length (100, 200) grew the scale.
    QCOMPARE(store.maxRange, float(std::sqrt(50000.0)));
    // Raw dots are filed under the degree of the corrected vector, here 0, and not under the raw
    // vector's own 27.
    QCOMPARE(int(store.rawDotX[0]), 100);
}

void TestCompassScan::offsetsInTheUsersLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    FakeRobot robot;
    QVERIFY(robot.link.openPort(QStringLiteral("/dev/fake")));
    ReadingStore store;
    Inputs inputs;
    inputs.setX(QStringLiteral("1,5"));
    inputs.setY(QStringLiteral(" -0,25 "));
    CompassScan scan(robot.link, store, inputs.offsets, inputs);
    const CompassScan::Result result = scan.ScanCompass(true);
    // Restored before the results are compared, because a failing QCOMPARE leaves the function at
    // once and would hand the German locale to the tests that follow.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(result, CompassScan::Result::Reading);
    QCOMPARE(store.adjX, 101.5f);
    QCOMPARE(store.adjY, 199.75f);
}

void TestCompassScan::observerSeesEveryScan_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("offsetX");
    QTest::addColumn<QString>("offsetY");
    QTest::addColumn<bool>("reading");
    QTest::addColumn<bool>("xUsed");
    QTest::addColumn<bool>("yUsed");

    QTest::newRow("reading") << kExampleReply << "-40"
                             << "25.5" << true << true << true;
    QTest::newRow("x box holds no number") << kExampleReply << "abc"
                                           << "1" << true << false << true;
    // 1e300 is a finite double, but 200 + 1e300 does not fit a single. The text is a number and
    // still the offset counts as not used.
    QTest::newRow("sum not a finite single") << kExampleReply << "0"
                                             << "1e300" << true << true << false;
    QTest::newRow("no reading") << QByteArray("<>") << "0"
                                << "0" << false << false << false;
}

void TestCompassScan::observerSeesEveryScan() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, offsetX);
    QFETCH(QString, offsetY);
    QFETCH(bool, reading);
    QFETCH(bool, xUsed);
    QFETCH(bool, yUsed);

    FakeRobot robot;
    robot.readReply = reply;
    QVERIFY(robot.link.openPort(QStringLiteral("/dev/fake")));
    ScanOverEarlierReading fixture(robot.link);
    fixture.inputs.setX(offsetX);
    fixture.inputs.setY(offsetY);
    ScanLog log;
    fixture.scan.setObserver(&log);
    fixture.scan.ScanCompass(true);
    fixture.scan.ScanCompass(false); // no scan, nothing to tell
    QCOMPARE(log.scans.size(), std::size_t(1));

    const ScanValues &v = log.scans.front();
    const ReadingStore &store = fixture.store;
    QCOMPARE(v.reading, reading);
    // Without a reading only the flag is checked; the other values are not looked at.
    if (!reading)
        return;
    // 01 2C FF 38 00 64: heading 300 tenths, s1 -200, s2 100.
    QCOMPARE(v.s1, std::int16_t(-200));
    QCOMPARE(v.s2, std::int16_t(100));
    QCOMPARE(v.devHeading, store.devHeading);
    QCOMPARE(v.rawX, store.rawX);
    QCOMPARE(v.rawY, store.rawY);
    QCOMPARE(v.adjX, store.adjX);
    QCOMPARE(v.adjY, store.adjY);
    QCOMPARE(v.vecAngle, store.vecAngle);
    QCOMPARE(v.offsetX.has_value(), xUsed);
    QCOMPARE(v.offsetY.has_value(), yUsed);
    if (xUsed)
        QCOMPARE(*v.offsetX, offsetX.toDouble());
    else
        QCOMPARE(v.adjX, fixture.before.adjX); // kept from the earlier reading
    if (yUsed)
        QCOMPARE(*v.offsetY, offsetY.toDouble());
    else
        QCOMPARE(v.adjY, fixture.before.adjY);
    // The slot is compared with its earlier count plus one, so the check would also hold if the
    // vector fell into slot 42, which starts at 3.
    QCOMPARE(int(store.dotCount[v.degree]), int(fixture.before.dotCount[v.degree]) + 1);
}

QTEST_GUILESS_MAIN(TestCompassScan)
#include "test_compass_scan.moc"
