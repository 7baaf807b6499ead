#include "record_file.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RecordFile::~RecordFile() {
    close();
}

QString RecordFile::failure(const QString &what, int error) const {
    return QStringLiteral("%1 %2: %3")
        .arg(what, path_, QString::fromLocal8Bit(std::strerror(error)));
}

bool RecordFile::open(const QString &path, Mode mode, QString *error) {
    close();
    path_ = path;
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    switch (mode) {
    case Mode::New:
        flags |= O_EXCL; // refused atomically, even if the file appears meanwhile
        break;
    case Mode::Append:
        flags |= O_APPEND;
        break;
    case Mode::Replace:
        flags |= O_TRUNC;
        break;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (fd < 0) {
        const int e = errno;
        *error = e == EEXIST ? QStringLiteral("%1 already exists").arg(path)
                             : failure(QStringLiteral("cannot create"), e);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int e = errno;
        ::close(fd);
        *error = failure(QStringLiteral("cannot examine"), e);
        return false;
    }
    fd_ = fd;
    regular_ = S_ISREG(info.st_mode);
    size_ = regular_ ? static_cast<long long>(info.st_size) : 0;
    startedEmpty_ = size_ == 0;
    return true;
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RecordFile::write(const char *data, std::size_t size, QString *error) {
    if (fd_ < 0) {
        *error = QStringLiteral("%1 is not open").arg(path_);
        return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            // The rows before stay whole: take back what this one left.
            // A failed take-back changes nothing: the write error is what gets reported.
            // (A (void) cast does not quiet glibc's warn_unused_result under _FORTIFY_SOURCE.)
            if (done > 0 && regular_) {
                [[maybe_unused]] const int untruncated = ::ftruncate(fd_, size_);
            }
            *error = failure(QStringLiteral("cannot write to"), e);
            close();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    size_ += static_cast<long long>(size);
    if (regular_) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && info.st_nlink == 0) {
            *error = QStringLiteral("%1 was deleted, or its folder removed").arg(path_);
            close();
            return false;
        }
    }
    return true;
}
