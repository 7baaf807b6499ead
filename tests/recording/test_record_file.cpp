#include "record_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Makes a file of the named kind at path; false if this machine does not let us.
bool makeNode(const QString &kind, const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo"))
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == QLatin1String("device")) // a null device of our own, or a link to the real one
        return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ||
               ::symlink("/dev/null", name.constData()) == 0;
    if (kind == QLatin1String("folder"))
        return ::mkdir(name.constData(), 0700) == 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

// Both ends of a pipe, closed when done.
struct Pipe {
    Pipe() { ok = ::pipe2(fds, O_CLOEXEC) == 0; }
    ~Pipe() {
        closeReader();
        ::close(fds[1]);
    }
    void closeReader() {
        if (fds[0] >= 0)
            ::close(fds[0]);
        fds[0] = -1;
    }
    QString writerPath(const char *via) const {
        return QString::fromLatin1(via) + QString::number(fds[1]);
    }
    QByteArray readSome() const {
        char buffer[65536];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        return n > 0 ? QByteArray(buffer, n) : QByteArray();
    }
    int fds[2] = {-1, -1};
    bool ok = false;
};

} // namespace

class TestRecordFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusesWhatIsNotAFile_data();
    void refusesWhatIsNotAFile();
    void writesToAPipe_data();
    void writesToAPipe();
    void pipeReaderGoneStops();
    void pipeReaderBehindStops();
};

void TestRecordFile::initTestCase() {
    // As the program does: a closed pipe is a failed write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestRecordFile::refusesWhatIsNotAFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<RecordFile::Mode>("mode");
    QTest::addColumn<QString>("reason");
    using M = RecordFile::Mode;
    QTest::newRow("named pipe, append") << "fifo" << M::Append << "is a named pipe (FIFO)";
    QTest::newRow("named pipe, replace") << "fifo" << M::Replace << "is a named pipe (FIFO)";
    QTest::newRow("device") << "device" << M::Append << "is a device";
    QTest::newRow("socket") << "socket" << M::Append << "is a socket";
    QTest::newRow("folder") << "folder" << M::Replace << "is a folder";
}

void TestRecordFile::refusesWhatIsNotAFile() {
    QFETCH(QString, kind);
    QFETCH(RecordFile::Mode, mode);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    if (!makeNode(kind, path))
        QSKIP("cannot make that kind of file here");

    // Opening a named pipe for writing used to wait for a reader for ever: opened in a thread,
    // and a reader comes after a while to let it go, so a hang is a failure, not a hung test.
    RecordFile file;
    QString error;
    auto opening = std::async(std::launch::async, [&] { return file.open(path, mode, &error); });
    const bool hung = opening.wait_for(3s) != std::future_status::ready;
    if (hung) {
        const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
        opening.wait();
        ::close(reader);
    }
    QVERIFY2(!hung, "opening blocked");
    QVERIFY2(!opening.get(), "opened");
    QVERIFY2(error.contains(path) && error.contains(reason) &&
                 error.contains(QLatin1String("pipe")),
             qPrintable(error));
    if (kind == QLatin1String("fifo")) {
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode));
    }
}

void TestRecordFile::writesToAPipe_data() {
    QTest::addColumn<QString>("via");
    QTest::addColumn<RecordFile::Mode>("mode");
    // A pipe is no file that a new name could overwrite: --log /dev/stdout | head needs no
    // --log-append.
    QTest::newRow("/dev/fd, new") << "/dev/fd/" << RecordFile::Mode::New;
    QTest::newRow("/proc/self/fd, replace") << "/proc/self/fd/" << RecordFile::Mode::Replace;
}

void TestRecordFile::writesToAPipe() {
    QFETCH(QString, via);
    QFETCH(RecordFile::Mode, mode);
    Pipe pipe;
    QVERIFY(pipe.ok);
    RecordFile file;
    QString error;
    QVERIFY2(file.open(pipe.writerPath(qPrintable(via)), mode, &error), qPrintable(error));
    QVERIFY(file.startedEmpty());
    QVERIFY2(file.write("one line\n", 9, &error), qPrintable(error));
    QCOMPARE(pipe.readSome(), QByteArray("one line\n"));
}

void TestRecordFile::pipeReaderGoneStops() {
    Pipe pipe;
    QVERIFY(pipe.ok);
    RecordFile file;
    QString error;
    QVERIFY2(file.open(pipe.writerPath("/dev/fd/"), RecordFile::Mode::Append, &error),
             qPrintable(error));
    pipe.closeReader(); // `| head` has read its lines and gone
    QVERIFY(!file.write("one line\n", 9, &error));
    QVERIFY(!file.isOpen());
    QCOMPARE(file.failure(), RecordFile::Failure::ReaderGone);
    QVERIFY2(error.contains(QLatin1String("has closed it")), qPrintable(error));
    QCOMPARE(RecordFile::keptText(file.failure(), QStringLiteral("lines")),
             QStringLiteral("The lines before went to it"));
}

void TestRecordFile::pipeReaderBehindStops() {
    Pipe pipe;
    QVERIFY(pipe.ok);
    RecordFile file;
    QString error;
    QVERIFY2(file.open(pipe.writerPath("/dev/fd/"), RecordFile::Mode::Append, &error),
             qPrintable(error));
    // The reader never reads: 100 lines of 1 KiB overfill the pipe's 64 KiB. A write that
    // waits would wait for ever; the pipe is drained after a while to let it go.
    const QByteArray line = QByteArray(1023, 'x') + '\n';
    auto writing = std::async(std::launch::async, [&] {
        for (int i = 0; i < 100; ++i)
            if (!file.write(line.constData(), static_cast<std::size_t>(line.size()), &error))
                return i;
        return -1;
    });
    const bool hung = writing.wait_for(3s) != std::future_status::ready;
    while (writing.wait_for(10ms) != std::future_status::ready)
        pipe.readSome();
    QVERIFY2(!hung, "a write blocked");
    const int stoppedAt = writing.get();
    QVERIFY2(stoppedAt > 0 && stoppedAt < 100, qPrintable(QString::number(stoppedAt)));
    QCOMPARE(file.failure(), RecordFile::Failure::ReaderBehind);
    QVERIFY2(error.contains(QLatin1String("does not keep up")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRecordFile)
#include "test_record_file.moc"
