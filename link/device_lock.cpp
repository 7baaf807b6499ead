#include "device_lock.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// /proc/locks has a line per lock on the machine; a few thousand is a busy one.
constexpr qsizetype kMaxProcLocks = 4 * 1024 * 1024;

QByteArray readProcLocks() {
    const int fd = ::open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char chunk[16384];
    while (text.size() < kMaxProcLocks) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return text;
}

qint64 holderOf(const struct stat &node) {
    return DeviceLock::holderIn(readProcLocks(), node.st_dev, node.st_ino);
}

} // namespace

qint64 DeviceLock::holderIn(const QByteArray &procLocks, quint64 fsDevice, quint64 inode) {
    // "1: FLOCK  ADVISORY  WRITE 4439 00:1e:6 0 EOF"; a request still waiting for the lock
    // reads "1: -> FLOCK ...". Major and minor are hexadecimal, the inode decimal.
    for (const QByteArray &line : procLocks.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK")
            continue;
        const QList<QByteArray> where = fields.at(5).split(':');
        if (where.size() != 3)
            continue;
        bool majorOk = false;
        bool minorOk = false;
        bool inodeOk = false;
        const uint major = where.at(0).toUInt(&majorOk, 16);
        const uint minor = where.at(1).toUInt(&minorOk, 16);
        const quint64 node = where.at(2).toULongLong(&inodeOk, 10);
        if (!majorOk || !minorOk || !inodeOk || node != inode || makedev(major, minor) != fsDevice)
            continue;
        bool pidOk = false;
        const qint64 pid = fields.at(4).toLongLong(&pidOk);
        // A holder in another pid namespace shows as 0 (or -1): not a process to name.
        if (pidOk && pid > 0)
            return pid;
    }
    return 0;
}

DeviceLock::Result DeviceLock::take(const QString &device) {
    release();
    holder_ = 0;
    error_ = 0;
    const QByteArray path = QFile::encodeName(device);
    // Not blocking: a FIFO, or a serial line waiting for its carrier, must not hang the open.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        if (error_ != EBUSY)
            return Result::Failed;
        // Another program has the terminal in exclusive mode (TIOCEXCL).
        struct stat node {};
        if (::stat(path.constData(), &node) == 0)
            holder_ = holderOf(node);
        return Result::Held;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        const bool held = error_ == EWOULDBLOCK;
        struct stat node {};
        if (held && ::fstat(fd, &node) == 0)
            holder_ = holderOf(node);
        ::close(fd);
        return held ? Result::Held : Result::Failed;
    }
    fd_ = fd;
    device_ = device;
    return Result::Taken;
}

void DeviceLock::release() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

QString DeviceLock::unguessablePath() const {
    if (fd_ < 0)
        return {};
    const QString own = QStringLiteral("/proc/self/fd/%1").arg(fd_);
    if (::access(QFile::encodeName(own).constData(), F_OK) != 0)
        return device_; // no /proc: the name given is all there is
    // "/proc/self/fd/N" with 64 random steps of "./" or "/" after "/proc/": one of 2^64
    // paths, and short enough (150 characters at most) to make a file name of.
    QString path = QStringLiteral("/proc/");
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 64; ++i, bits >>= 1)
        path += (bits & 1) != 0 ? QStringLiteral("./") : QStringLiteral("/");
    return path + QStringLiteral("self/fd/%1").arg(fd_);
}
