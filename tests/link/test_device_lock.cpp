#include "device_lock.h"
#include "failure_text.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

// Two ports of this program open the same robot, each under a name of its own: a symlink (as
// a udev rule or robot-sim --link makes) or the /dev/pts/N behind it. Run as root, as CI
// does, the device's exclusive mode alone lets both in; the lock must not.
class TestDeviceLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondOpenRefused_data();
    void secondOpenRefused();
    void inUseText_data();
    void inUseText();
};

void TestDeviceLock::initTestCase() {
    QVERIFY(PtyPeer().isValid());
}

void TestDeviceLock::secondOpenRefused_data() {
    QTest::addColumn<bool>("firstByLink");
    QTest::addColumn<bool>("secondByLink");
    QTest::newRow("symlink, then the pty behind it") << true << false;
    QTest::newRow("pty, then a symlink to it") << false << true;
    QTest::newRow("the same symlink twice") << true << true;
    QTest::newRow("the same pty twice") << false << false;
}

void TestDeviceLock::secondOpenRefused() {
    QFETCH(bool, firstByLink);
    QFETCH(bool, secondByLink);
    PtyPeer robot;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    QVERIFY(QFile::link(robot.slavePath(), link));

    QtSerialPort first;
    QtSerialPort second;
    QVERIFY2(first.open(firstByLink ? link : robot.slavePath()), qPrintable(first.errorString()));
    QVERIFY(!second.open(secondByLink ? link : robot.slavePath()));
    QCOMPARE(second.openFailure(), OpenFailure::InUse);
    QCOMPARE(second.holderPid(), qint64(::getpid()));
    // The line is still the first port's.
    QVERIFY(first.isOpen());
    QVERIFY(first.write("[t]"));
    QTRY_COMPARE(robot.commands(), QList<QByteArray>{"t"});

    // Once the first has let go, the second gets it.
    first.close();
    QVERIFY2(second.open(secondByLink ? link : robot.slavePath()),
             qPrintable(second.errorString()));
    QVERIFY(!first.open(firstByLink ? link : robot.slavePath()));
    QCOMPARE(first.openFailure(), OpenFailure::InUse);
}

void TestDeviceLock::inUseText_data() {
    QTest::addColumn<qint64>("holder");
    QTest::addColumn<QString>("text");
    QTest::newRow("holder known")
        << qint64(1234)
        << "port 7 (/dev/ttyUSB0) is in use by another program, process 1234: close it";
    QTest::newRow("holder unknown")
        << qint64(0) << "port 7 (/dev/ttyUSB0) is in use by another program: close it";
}

void TestDeviceLock::inUseText() {
    QFETCH(qint64, holder);
    QFETCH(QString, text);
    QCOMPARE(failuretext::inUse(7, QStringLiteral("/dev/ttyUSB0"), holder), text);
}

QTEST_GUILESS_MAIN(TestDeviceLock)
#include "test_device_lock.moc"
