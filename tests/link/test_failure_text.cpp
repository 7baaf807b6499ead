/*
 * Checks the sentences a user reads when a serial device will not open or its line is lost. One
 * table feeds hand-made device facts and port errors to failuretext::openFailed and looks for
 * phrases that must, and must not, appear in the text. A second table sends real paths through
 * QtSerialPort and CommandExchange, so the reported error kind and the words made from it are
 * checked together. The last test reads DeviceFacts from a file it has just created. The tests
 * share no state, so their order does not matter.
 */
#include "command_exchange.h"
#include "failure_text.h"
#include "qt_serial_port.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets a QVariant hold the enum, which is how the test tables carry it. It stands outside any
// namespace and ahead of the first column of this type.
Q_DECLARE_METATYPE(OpenFailure)

// The line's failures told in plain words, and who may open a device that refused us.
class TestFailureText : public QObject {
    Q_OBJECT
private slots:
    void openFailed_data();
    void openFailed();
    void lineLostSaysWhatHappened();
    void realPortFailures_data();
    void realPortFailures();
    void factsOfAFile();
};

namespace {

// The four arguments are taken as given and not checked against each other. A row can therefore
// describe a group member who is refused a 0660 device, which no real permission bits would
// explain.
DeviceFacts serialDevice(unsigned mode, bool owner, bool inGroup, bool mayOpen) {
    DeviceFacts facts;
    facts.exists = true;
    facts.isCharDevice = true;
    facts.owner = QStringLiteral("root");
    facts.group = QStringLiteral("dialout");
    facts.mode = mode;
    facts.userIsOwner = owner;
    facts.userInGroup = inGroup;
    facts.userMayOpen = mayOpen;
    return facts;
}

} // namespace

void TestFailureText::openFailed_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<DeviceFacts>("facts");
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("neverSays");

    // Fragments of the system's own messages, which must not reach the user when a plainer
    // sentence exists.
    const QStringList raw = {"ioctl", "Inappropriate", "No such file"};
    DeviceFacts missing;
    QTest::newRow("no such device")
        << "/dev/ttyUSB0" << OpenFailure::NoDevice << "No such file or directory" << missing
        << QStringList{"/dev/ttyUSB0 does not exist", "plugged in", "--list-ports"} << raw;
    // The error kind is only Other here, so the kind alone does not tell that the device is
    // missing; the user must still be told so.
    QTest::newRow("vanished between stat and open")
        << "/dev/ttyUSB0" << OpenFailure::Other << "No such file or directory" << missing
        << QStringList{"/dev/ttyUSB0 does not exist"} << raw;

    // Mode 0666 and userMayOpen rule out permissions as the cause, which leaves the kind NotSerial
    // to explain the refusal.
    DeviceFacts devNull = serialDevice(0666, false, false, true);
    QTest::newRow("not a terminal")
        << "/dev/null" << OpenFailure::NotSerial << "Inappropriate ioctl for device" << devNull
        << QStringList{"/dev/null is not a serial port"} << raw;
    // Differs from the facts above in one point, that it is no character device. The kind is
    // Other, so the sentence cannot lean on NotSerial.
    DeviceFacts plainFile = devNull;
    plainFile.isCharDevice = false;
    QTest::newRow("plain file") << "/tmp/notes.txt" << OpenFailure::Other << "Unknown error"
                                << plainFile << QStringList{"/tmp/notes.txt is not a serial port"}
                                << QStringList{"Unknown error"};

    // The middle 6 of 0660 gives the group reading and writing, and the user is neither owner nor
    // member: joining the group is what would help.
    QTest::newRow("group may open: join it")
        << "/dev/ttyUSB0" << OpenFailure::Permission << "Permission denied"
        << serialDevice(0660, false, false, false)
        << QStringList{"members of the group \"dialout\"", "sudo adduser $USER dialout",
                       "log in again", "mode 0660"}
        << QStringList{"Only its owner"};
    // Joining the group would not help: say who may open it.
    QTest::newRow("owner only") << "/dev/ttyACM0" << OpenFailure::Permission << "Permission denied"
                                << serialDevice(0600, false, true, false)
                                << QStringList{"Only its owner, root, may open /dev/ttyACM0",
                                               "mode 0600", "run the program as root"}
                                << QStringList{"adduser", "members of the group"};
    // The 4 in 0640 lets the group read but not write. The user is already a member, so the advice
    // to join must not appear.
    QTest::newRow("group may only read")
        << "/dev/ttyS0" << OpenFailure::Permission << "Permission denied"
        << serialDevice(0640, false, true, false)
        << QStringList{"Only its owner, root, may open /dev/ttyS0", "mode 0640"}
        << QStringList{"adduser"};
    // Mode 0660 and membership should be enough, yet the device was refused. The text then gives
    // owner and mode without promising a remedy.
    QTest::newRow("refused for another reason")
        << "/dev/ttyS0" << OpenFailure::Permission << "Permission denied"
        << serialDevice(0660, false, true, false)
        << QStringList{"You may not open /dev/ttyS0", "owner root", "mode 0660"}
        << QStringList{"adduser"};
    // The port reports Permission although userMayOpen is true, so the cause is sought in another
    // program and not in the access rights.
    QTest::newRow("access granted: another program has it")
        << "/dev/ttyUSB0" << OpenFailure::Permission << "Permission error while locking the device"
        << serialDevice(0660, false, true, true)
        << QStringList{"/dev/ttyUSB0 is in use by another program", "close that program"}
        << QStringList{"adduser", "owner"};
    QTest::newRow("anything else keeps the system's words")
        << "/dev/ttyUSB0" << OpenFailure::Other << "Input/output error"
        << serialDevice(0660, false, true, true)
        << QStringList{"/dev/ttyUSB0 could not be opened", "Input/output error"} << QStringList{};
}

void TestFailureText::openFailed() {
    QFETCH(QString, device);
    QFETCH(OpenFailure, failure);
    QFETCH(QString, reason);
    QFETCH(DeviceFacts, facts);
    QFETCH(QStringList, says);
    QFETCH(QStringList, neverSays);
    const QString text = failuretext::openFailed(device, failure, reason, facts);
    for (const QString &part : says)
        QVERIFY2(text.contains(part), qPrintable(text));
    // The search is case-sensitive, and an empty list checks nothing. On a failure the whole text
    // is printed.
    for (const QString &part : neverSays)
        QVERIFY2(!text.contains(part), qPrintable(text));
}

void TestFailureText::lineLostSaysWhatHappened() {
    const QString text = failuretext::lineLost(QStringLiteral("Resource temporarily unavailable"));
    QVERIFY2(text.startsWith(
                 QLatin1String("The line was lost: the adapter was unplugged or the robot reset")),
             qPrintable(text));
    QVERIFY(text.endsWith(QLatin1String("(Resource temporarily unavailable)")));
}

// What QSerialPort reports for real paths reaches the same words.
void TestFailureText::realPortFailures_data() {
    QTest::addColumn<QString>("device");
    QTest::addColumn<OpenFailure>("failure");
    QTest::addColumn<QString>("says");

    QTest::newRow("/dev/null") << "/dev/null" << OpenFailure::NotSerial
                               << "/dev/null is not a serial port";
    QTest::newRow("missing") << "/nonexistent/robot-tty" << OpenFailure::NoDevice
                             << "/nonexistent/robot-tty does not exist";
}

// No fake stands in here: the open must fail first, and only then are kind, reason and facts put
// together.
void TestFailureText::realPortFailures() {
    QFETCH(QString, device);
    QFETCH(OpenFailure, failure);
    QFETCH(QString, says);
    QtSerialPort port;
    CommandExchange exchange(port);
    QVERIFY(!exchange.openPort(device));
    QCOMPARE(exchange.portFailure(), failure);
    const QString text = failuretext::openFailed(device, exchange.portFailure(),
                                                 exchange.portError(), DeviceFacts::of(device));
    QVERIFY2(text.startsWith(says), qPrintable(text));
}

void TestFailureText::factsOfAFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("device"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Set explicitly so that the umask of the test run has no say: owner read 0400 plus owner
    // write 0200 gives the 0600 expected below.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    const DeviceFacts facts = DeviceFacts::of(path);
    QVERIFY(facts.exists);
    QVERIFY(!facts.isCharDevice);
    QCOMPARE(facts.mode, 0600u);
    QVERIFY(facts.userIsOwner);
    QVERIFY(facts.userMayOpen);
    QVERIFY(!facts.owner.isEmpty());
    QVERIFY(!DeviceFacts::of(dir.filePath(QStringLiteral("none"))).exists);
    QVERIFY(DeviceFacts::of(QStringLiteral("/dev/null")).isCharDevice);
}

// Runs on a QCoreApplication, so no display is needed. The include after it is required because
// the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestFailureText)
#include "test_failure_text.moc"
