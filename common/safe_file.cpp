#include "safe_file.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace safefile {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor that closes itself.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Names the file without opening it: no driver is called, no FIFO waits for its other end.
int pathOnly(const QString &path) {
    return ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
}

// Opens the very file a pathOnly() descriptor names, through /proc, so that nothing put in
// its place meanwhile is opened instead. Without /proc, by its name again, checked to be the
// same file afterwards.
int reopen(int pathFd, const QString &path, int flags) {
    flags |= O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    char own[32];
    std::snprintf(own, sizeof own, "/proc/self/fd/%d", pathFd);
    int fd = ::open(own, flags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return fd;
    struct stat was {
    }, is{};
    if (::fstat(pathFd, &was) != 0 || ::fstat(fd, &is) != 0 || was.st_dev != is.st_dev ||
        was.st_ino != is.st_ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

bool sameFile(const struct stat &a, int fd) {
    struct stat b {};
    return ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isStandardStream(int fd) {
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        if (::fstat(standard, &info) == 0 && sameFile(info, fd))
            return true;
    }
    return false;
}

// Anonymous pipes all live on one file system of their own; a named pipe does not.
bool anonymousPipe(const struct stat &info) {
    if (!S_ISFIFO(info.st_mode))
        return false;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    struct stat probe {};
    const bool ok = ::fstat(ends[0], &probe) == 0 && probe.st_dev == info.st_dev;
    ::close(ends[0]);
    ::close(ends[1]);
    return ok;
}

} // namespace

QString kindName(mode_t mode) {
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

bool readRegular(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *error) {
    const Fd named(pathOnly(path));
    struct stat info {};
    if (named.get() < 0 || ::fstat(named.get(), &info) != 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, systemError(errno));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = QStringLiteral("%1 is %2, not a file").arg(path, kindName(info.st_mode));
        return false;
    }
    const auto tooLarge = [&] {
        *error = QStringLiteral("%1 is too large (more than %2 bytes)").arg(path).arg(maxBytes);
        return false;
    };
    if (info.st_size > maxBytes)
        return tooLarge();
    const Fd file(reopen(named.get(), path, O_RDONLY));
    if (file.get() < 0) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, systemError(errno));
        return false;
    }
    // Read until the end, but never past the limit: the file may grow while it is read.
    bytes->resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype done = 0;
    for (;;) {
        if (done == bytes->size()) {
            if (done > maxBytes)
                return tooLarge();
            bytes->resize(static_cast<qsizetype>(
                std::min<qint64>(maxBytes + 1, static_cast<qint64>(done) * 2 + 4096)));
        }
        const ssize_t n = ::read(file.get(), bytes->data() + done,
                                 static_cast<std::size_t>(bytes->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, systemError(errno));
            return false;
        }
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxBytes)
        return tooLarge();
    bytes->resize(done);
    return true;
}

bool saveTargetAllowed(const QString &path, QString *error) {
    // Following a symbolic link, as the save itself does.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return true; // a new name, or one the save itself will say it cannot write
    *error = QStringLiteral("%1 is %2, not a file: a save replaces only a file, or makes a new one")
                 .arg(path, kindName(info.st_mode));
    return false;
}

WriteTarget openForAppend(const QString &path, bool mustBeNew, QString *error) {
    WriteTarget target;
    const QByteArray name = QFile::encodeName(path);
    // A name that appears between the look and the creation is looked at again, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Fd named(pathOnly(path));
        if (named.get() < 0) {
            if (errno != ENOENT) {
                *error = QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
                return target;
            }
            // O_EXCL: a link planted at the name is not followed but refused.
            const int fd = ::open(name.constData(),
                                  O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC |
                                      O_NONBLOCK | O_NOCTTY,
                                  0644);
            if (fd >= 0) {
                target.fd = fd;
                target.created = true;
                return target;
            }
            if (errno != EEXIST || attempt > 0) {
                *error = QStringLiteral("cannot create %1: %2").arg(path, systemError(errno));
                return target;
            }
            if (mustBeNew)
                break;
            continue;
        }
        struct stat info {};
        if (::fstat(named.get(), &info) != 0) {
            *error = QStringLiteral("cannot examine %1: %2").arg(path, systemError(errno));
            return target;
        }
        // Standard output or error, whatever it is (a terminal, a pipe, a file), reached
        // through /dev/stdout or /proc/self/fd/N: where the operator sent it.
        const bool standard = isStandardStream(named.get());
        target.stream = !S_ISREG(info.st_mode);
        if (target.stream && !standard && !anonymousPipe(info)) {
            *error = QStringLiteral("%1 is %2, not a file: lines are written into a file, or to "
                                    "standard output or a pipe")
                         .arg(path, kindName(info.st_mode));
            return target;
        }
        // Standard output or a pipe is never a file that a new name could overwrite.
        if (mustBeNew && !target.stream)
            break;
        // A file is opened for reading too, to look at its first line and its last byte.
        target.fd = reopen(named.get(), path, (target.stream ? O_WRONLY : O_RDWR) | O_APPEND);
        if (target.fd < 0 && errno == EACCES && !target.stream)
            target.fd = reopen(named.get(), path, O_WRONLY | O_APPEND);
        if (target.fd < 0)
            *error = errno == ENXIO && S_ISFIFO(info.st_mode)
                         ? QStringLiteral("nothing reads the pipe %1").arg(path)
                         : QStringLiteral("cannot open %1: %2").arg(path, systemError(errno));
        return target;
    }
    *error = QStringLiteral("%1 already exists").arg(path);
    return target;
}

qint64 flockHolder(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:131090 0 EOF"; waiters have "->" after the number.
    // Read to its end: a file of /proc claims a size of 0.
    const QList<QByteArray> lines = locks.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 6 || words[1] != "FLOCK")
            continue;
        const QList<QByteArray> id = words[5].split(':');
        bool okMajor = false, okMinor = false, okInode = false;
        if (id.size() == 3 && id[0].toUInt(&okMajor, 16) == major(info.st_dev) &&
            id[1].toUInt(&okMinor, 16) == minor(info.st_dev) &&
            id[2].toULongLong(&okInode) == info.st_ino && okMajor && okMinor && okInode)
            return words[4].toLongLong();
    }
    return 0;
}

} // namespace safefile
