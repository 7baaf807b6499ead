#include "device_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 readPid(int fd) {
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    bool ok = false;
    const qint64 pid = QByteArray(text, static_cast<qsizetype>(n)).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

QString DeviceLock::lockFileFor(const QString &device) {
    const QFileInfo info(device);
    QString resolved = info.canonicalFilePath();
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
    QString name = resolved;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString runLock = QStringLiteral("/run/lock");
    const QString dir =
        ::access(QFile::encodeName(runLock).constData(), W_OK) == 0 ? runLock : QDir::tempPath();
    return QStringLiteral("%1/robot-compass%2.lock").arg(dir, name);
}

DeviceLock::Result DeviceLock::take(const QString &device) {
    release();
    holder_ = 0;
    const QByteArray path = QFile::encodeName(lockFileFor(device));
    bool writable = true;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Made by another user: a read-only descriptor still takes the lock.
        writable = false;
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        holder_ = held ? readPid(fd) : 0;
        ::close(fd);
        return held ? Result::Held : Result::Unavailable;
    }
    fd_ = fd;
    if (writable) {
        // Others may open the file to ask who holds it, whatever this program's umask.
        ::fchmod(fd_, 0666);
        const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
        if (::ftruncate(fd_, 0) == 0) [[maybe_unused]]
            const ssize_t n = ::pwrite(fd_, pid.constData(), pid.size(), 0);
    }
    holder_ = ::getpid();
    return Result::Taken;
}

void DeviceLock::release() {
    if (fd_ < 0)
        return;
    // The file stays (removing it would race with a program about to lock it); it names
    // no holder any more.
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
    ::close(fd_);
    fd_ = -1;
    holder_ = 0;
}
