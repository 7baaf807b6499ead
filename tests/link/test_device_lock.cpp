#include "device_lock.h"
#include "failure_text.h"
#include "pty_peer.h"
#include "qt_serial_port.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

// Tells whether anyone opened a FIFO to read it while a call ran. Past the grace period it
// opens the FIFO's writing end, which only succeeds if a reader is waiting there, and lets
// that reader go on (to end of file), so that a hung call fails the test instead of hanging it.
class FifoWatch {
public:
    FifoWatch(const QString &fifo, int graceMs)
        : path_(QFile::encodeName(fifo)), thread_([this, graceMs] { watch(graceMs); }) {}
    ~FifoWatch() { finish(); }
    // Ends the watch; true if a reader had opened the FIFO.
    bool finish() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
        return readerSeen_;
    }

private:
    void watch(int graceMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, std::chrono::milliseconds(graceMs), [this] { return done_; }))
            return;
        const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            readerSeen_ = true;
            ::close(fd);
        }
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool readerSeen_ = false;
    std::thread thread_;
};

struct Node {
    bool exists = false;
    mode_t mode = 0; // type and permission bits
    QByteArray linkTarget;
};

Node nodeAt(const QString &path) {
    Node node;
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return node;
    node.exists = true;
    node.mode = info.st_mode;
    node.linkTarget = QFile::encodeName(QFile::symLinkTarget(path));
    return node;
}

bool operator==(const Node &a, const Node &b) {
    return a.exists == b.exists && a.mode == b.mode && a.linkTarget == b.linkTarget;
}

// Entries of a directory whose name contains `part`.
QStringList entriesNaming(const QString &dir, const QString &part) {
    const QStringList all =
        QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    QStringList named;
    for (const QString &name : all) {
        if (name.contains(part))
            named << name;
    }
    return named;
}

// A process that holds a flock(2) on the device, as another program (picocom, pyserial)
// would, until it is killed (its command does not inherit the lock). With a mount point, it
// locks the device through a bind mount of it there, in a mount namespace of its own.
class OtherLocker {
public:
    explicit OtherLocker(const QString &device, const QString &mountPoint = QString()) {
        const QString lockIt =
            QStringLiteral("exec flock --exclusive --close \"$0\" -c 'echo locked; exec cat'");
        if (mountPoint.isEmpty()) {
            process_.start(QStringLiteral("sh"), {QStringLiteral("-c"), lockIt, device});
        } else {
            process_.start(QStringLiteral("unshare"),
                           {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                            QStringLiteral("mount --bind \"$1\" \"$0\" && ") + lockIt, mountPoint,
                            device});
        }
    }
    ~OtherLocker() { stop(); }
    bool waitLocked() {
        return process_.waitForStarted() && process_.waitForReadyRead(5000) &&
               process_.readAllStandardOutput() == "locked\n";
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
    qint64 pid() const { return process_.processId(); }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
};

} // namespace

// The device itself is locked: every name of it meets the one lock, whoever holds it and
// however they took it, and nothing is made or followed in a shared directory on the way.
// Run as root, as CI does, the device's exclusive mode alone lets every open in.
class TestDeviceLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void secondOpenRefused_data();
    void secondOpenRefused();
    void lockOfAnotherProcessRefused_data();
    void lockOfAnotherProcessRefused();
    void plantedLockFilesAreLeftAlone_data();
    void plantedLockFilesAreLeftAlone();
    void longSymlinkNameOpens();
    void qserialPortGetsAnUnguessableName();
    void holderFromProcLocks_data();
    void holderFromProcLocks();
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

void TestDeviceLock::lockOfAnotherProcessRefused_data() {
    QTest::addColumn<bool>("bindMount");
    QTest::newRow("by the device's own name") << false;
    QTest::newRow("through a bind mount of the device") << true;
}

void TestDeviceLock::lockOfAnotherProcessRefused() {
    QFETCH(bool, bindMount);
    PtyPeer robot;
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("robot"));
    QVERIFY(QFile::link(robot.slavePath(), link));
    const QString mountPoint = dir.filePath(QStringLiteral("alias"));
    QVERIFY(QFile(mountPoint).open(QIODevice::WriteOnly));
    OtherLocker other(robot.slavePath(), bindMount ? mountPoint : QString());
    if (!other.waitLocked()) {
        if (bindMount)
            QSKIP(qPrintable("no mount namespace here: " + other.errors()));
        QFAIL(qPrintable(other.errors()));
    }

    QtSerialPort port;
    QVERIFY(!port.open(link));
    QCOMPARE(port.openFailure(), OpenFailure::InUse);
    QCOMPARE(port.holderPid(), other.pid());
    QCOMPARE(failuretext::inUse(2, link, port.holderPid()),
             QStringLiteral("port 2 (%1) is in use by another program, process %2: close it")
                 .arg(link)
                 .arg(other.pid()));
    QVERIFY(robot.received().isEmpty());

    other.stop();
    QVERIFY2(port.open(link), qPrintable(port.errorString()));
}

void TestDeviceLock::plantedLockFilesAreLeftAlone_data() {
    QTest::addColumn<QString>("name"); // %1: the pty's name with '/' as '_', "pts_3"
    QTest::addColumn<bool>("fifo");
    // Where an earlier lock of this program lived, and QSerialPort's own lock file.
    const QString ours = QStringLiteral("robot-compass_dev_%1.lock");
    const QString qts = QStringLiteral("LCK..%1");
    QTest::newRow("a symlink at this program's old lock") << ours << false;
    QTest::newRow("a FIFO at this program's old lock") << ours << true;
    QTest::newRow("a symlink at QSerialPort's lock") << qts << false;
    QTest::newRow("a FIFO at QSerialPort's lock") << qts << true;
}

void TestDeviceLock::plantedLockFilesAreLeftAlone() {
    QFETCH(QString, name);
    QFETCH(bool, fifo);
    const QString lockDir = QStringLiteral("/run/lock");
    if (::access(QFile::encodeName(lockDir).constData(), W_OK) != 0)
        QSKIP("/run/lock cannot be written here: nothing can be planted in it");
    PtyPeer robot;
    QTemporaryDir fixtures;
    // Whatever the program would make in the temporary directory is made in this one.
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restoreTemp = qScopeGuard([&] {
        if (oldTemp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });

    const QString deviceName = robot.slavePath().mid(5).replace(QLatin1Char('/'), '_');
    const QString planted = lockDir + QLatin1Char('/') + name.arg(deviceName);
    // A file only its owner may touch, with something in it.
    const QString target = fixtures.filePath(QStringLiteral("precious"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me\n");
    }
    QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
    QFile::remove(planted);
    const QByteArray plantedPath = QFile::encodeName(planted);
    if (fifo) {
        QCOMPARE(::mkfifo(plantedPath.constData(), 0600), 0);
        QCOMPARE(::chmod(plantedPath.constData(), 0600), 0);
    } else {
        QVERIFY(QFile::link(target, planted));
    }
    const auto removePlanted = qScopeGuard([&] { QFile::remove(planted); });
    const Node before = nodeAt(planted);
    const Node targetBefore = nodeAt(target);
    const QStringList lockDirBefore = entriesNaming(lockDir, deviceName);

    QtSerialPort port;
    std::optional<FifoWatch> watch;
    if (fifo)
        watch.emplace(planted, 2000);
    const bool opened = port.open(robot.slavePath());
    const bool fifoRead = watch && watch->finish();
    QVERIFY2(opened, qPrintable(port.errorString()));
    QVERIFY2(!fifoRead, "the open read the planted FIFO");
    QVERIFY(nodeAt(planted) == before);
    QVERIFY(nodeAt(target) == targetBefore);
    QFile kept(target);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me\n"));
    // Nothing named after the device appeared, in the lock directory or the temporary one.
    QCOMPARE(entriesNaming(lockDir, deviceName), lockDirBefore);
    QCOMPARE(QDir(temp.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(port.write("[t]"));
    QTRY_COMPARE(robot.commands(), QList<QByteArray>{"t"});
}

void TestDeviceLock::longSymlinkNameOpens() {
    // A name of 250 characters: with the folder it makes a lock file name longer than a
    // file name may be, so a lock named after it cannot be made.
    PtyPeer robot;
    QTemporaryDir dir;
    const QString link = dir.filePath(QString(250, QLatin1Char('r')));
    QVERIFY(QFile::link(robot.slavePath(), link));
    QtSerialPort port;
    QVERIFY2(port.open(link), qPrintable(port.errorString()));
    QVERIFY(port.write("[t]"));
    QTRY_COMPARE(robot.commands(), QList<QByteArray>{"t"});
}

void TestDeviceLock::qserialPortGetsAnUnguessableName() {
    PtyPeer robot;
    DeviceLock lock;
    QCOMPARE(lock.take(robot.slavePath()), DeviceLock::Result::Taken);
    struct stat locked {};
    QCOMPARE(::fstat(lock.descriptor(), &locked), 0);
    QSet<QString> names;
    for (int i = 0; i < 20; ++i) {
        const QString name = lock.unguessablePath();
        QVERIFY2(name.size() <= 150, qPrintable(name));
        names.insert(name);
        // It leads to the very device that is locked, whatever is at its path now.
        struct stat reached {};
        QCOMPARE(::stat(QFile::encodeName(name).constData(), &reached), 0);
        QCOMPARE(reached.st_ino, locked.st_ino);
        QCOMPARE(reached.st_dev, locked.st_dev);
    }
    QCOMPARE(names.size(), 20);
    lock.release();
    QCOMPARE(lock.unguessablePath(), QString());
}

void TestDeviceLock::holderFromProcLocks_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<uint>("minor"); // of the device node's file system, major 0; inode 6
    QTest::addColumn<qint64>("holder");
    const uint devpts = 0x1e;
    const QByteArray other = "1: FLOCK  ADVISORY  WRITE 3110 fe:00:10780712 0 EOF\n";
    QTest::newRow("the holder among others")
        << other + "2: FLOCK  ADVISORY  WRITE 4439 00:1e:6 0 EOF\n"
        << devpts << qint64(4439);
    QTest::newRow("a shared lock holds it too")
        << QByteArray("7: FLOCK  ADVISORY  READ 812 00:1e:6 0 EOF\n") << devpts << qint64(812);
    QTest::newRow("a minor number above 255")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 5 00:10a:6 0 EOF\n") << 0x10au << qint64(5);
    QTest::newRow("none on the device") << other << devpts << qint64(0);
    QTest::newRow("empty") << QByteArray() << devpts << qint64(0);
    QTest::newRow("same inode, other file system")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 55 00:1f:6 0 EOF\n") << devpts << qint64(0);
    QTest::newRow("a waiting request is not the holder")
        << QByteArray("1: -> FLOCK  ADVISORY  WRITE 77 00:1e:6 0 EOF\n"
                      "1: FLOCK  ADVISORY  WRITE 66 00:1e:6 0 EOF\n")
        << devpts << qint64(66);
    QTest::newRow("a POSIX lock does not stop flock")
        << QByteArray("1: POSIX  ADVISORY  WRITE 99 00:1e:6 0 EOF\n") << devpts << qint64(0);
    QTest::newRow("a holder in another pid namespace")
        << QByteArray("1: FLOCK  ADVISORY  WRITE 0 00:1e:6 0 EOF\n") << devpts << qint64(0);
    QTest::newRow("garbage around it")
        << QByteArray("\x01\xff:: FLOCK\n1: FLOCK ADVISORY WRITE x 00:1e:6\n"
                      "1: FLOCK  ADVISORY  WRITE 12 00:1e 0 EOF\n"
                      "1: FLOCK  ADVISORY  WRITE 13 zz:1e:6 0 EOF\n"
                      "3:   FLOCK\tADVISORY  WRITE   21   00:1e:6 0 EOF")
        << devpts << qint64(21);
}

void TestDeviceLock::holderFromProcLocks() {
    QFETCH(QByteArray, text);
    QFETCH(uint, minor);
    QFETCH(qint64, holder);
    QCOMPARE(DeviceLock::holderIn(text, makedev(0, minor), 6), holder);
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
