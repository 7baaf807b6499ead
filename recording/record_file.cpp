#include "record_file.h"

#include "safe_file.h"

#include <cerrno>
#include <cstring>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

RecordFile::~RecordFile() {
    close();
}

QString RecordFile::failure(const QString &what, int error) const {
    return QStringLiteral("%1 %2: %3")
        .arg(what, path_, QString::fromLocal8Bit(std::strerror(error)));
}

bool RecordFile::fail(Failure kind, const QString &text, QString *error) {
    failure_ = kind;
    *error = text;
    close();
    return false;
}

bool RecordFile::open(const QString &path, Mode mode, QString *error, const QByteArray &header,
                      const QString &notOurs) {
    close();
    path_ = path;
    failure_ = Failure::None;
    error->clear();
    const safefile::WriteTarget target = safefile::openForAppend(path, mode == Mode::New, error);
    if (target.fd < 0)
        return false;
    fd_ = target.fd;
    stream_ = target.stream;
    startedEmpty_ = true; // a stream has nothing before
    return stream_ || prepare(target.created ? Mode::New : mode, header, notOurs, error);
}

// Locks a regular file for this program and readies its end for the first line.
bool RecordFile::prepare(Mode mode, const QByteArray &header, const QString &notOurs,
                         QString *error) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            const qint64 holder = safefile::flockHolder(fd_);
            return fail(Failure::None,
                        QStringLiteral("%1 is being written by another program%2: one program at "
                                       "a time writes into a file")
                            .arg(path_, holder > 0 ? QStringLiteral(" (process %1)").arg(holder)
                                                   : QString()),
                        error);
        }
        // No locks on this file system: the take-back below still touches only our own bytes.
    }
    if (mode == Mode::Replace && ::ftruncate(fd_, 0) != 0)
        return fail(Failure::None, failure(QStringLiteral("cannot empty"), errno), error);
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return fail(Failure::None, failure(QStringLiteral("cannot examine"), errno), error);
    const off_t size = info.st_size;
    startedEmpty_ = size == 0;
    if (size == 0 || mode != Mode::Append)
        return true;
    if (!header.isEmpty()) {
        QByteArray head(header.size(), '\0');
        const ssize_t n = ::pread(fd_, head.data(), static_cast<std::size_t>(head.size()), 0);
        if (n < 0)
            return fail(Failure::None, failure(QStringLiteral("cannot read"), errno), error);
        if (n != head.size() || head != header)
            return fail(Failure::None, notOurs, error);
    }
    char last = '\n';
    if (::pread(fd_, &last, 1, size - 1) == 1 && last != '\n') {
        // A writer stopped in the middle of a line (a crash, a file size limit): end it, so
        // the first new line stays a line of its own.
        if (::write(fd_, "\n", 1) != 1)
            return fail(Failure::None, failure(QStringLiteral("cannot write to"), errno), error);
        *error = QStringLiteral("%1 ended in a cut line (its writer stopped in the middle of "
                                "one); the new lines start on a line of their own")
                     .arg(path_);
    }
    return true;
}

void RecordFile::takeBack(const char *data, std::size_t size) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size < static_cast<off_t>(size))
        return;
    const off_t start = info.st_size - static_cast<off_t>(size);
    QByteArray tail(static_cast<qsizetype>(size), '\0');
    if (::pread(fd_, tail.data(), size, start) != static_cast<ssize_t>(size) ||
        std::memcmp(tail.constData(), data, size) != 0)
        return;
    // (A (void) cast does not quiet glibc's warn_unused_result under _FORTIFY_SOURCE.)
    [[maybe_unused]] const int untruncated = ::ftruncate(fd_, start);
}

void RecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_); // and with it the lock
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
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int e = n < 0 ? errno : EIO;
        if (stream_) {
            // What went into a pipe cannot be taken back.
            const QString cut = done > 0 ? QStringLiteral("; its last line is cut") : QString();
            if (e == EPIPE)
                return fail(
                    Failure::ReaderGone,
                    QStringLiteral("the program reading %1 has closed it%2").arg(path_, cut),
                    error);
            if (e == EAGAIN)
                return fail(Failure::ReaderBehind,
                            QStringLiteral("the program reading %1 does not keep up (the "
                                           "pipe is full)%2")
                                .arg(path_, cut),
                            error);
            return fail(Failure::Write, failure(QStringLiteral("cannot write to"), e) + cut, error);
        }
        // The lines before stay whole: take back what this one left. With O_APPEND it went
        // to the end of the file; it is cut off only if the file still ends with exactly
        // those bytes, so that nobody else's are ever cut, even from a writer that does not
        // lock. A failed take-back changes nothing: the write error is what gets reported.
        if (done > 0)
            takeBack(data, done);
        return fail(Failure::Write, failure(QStringLiteral("cannot write to"), e), error);
    }
    if (!stream_) {
        struct stat info {};
        if (::fstat(fd_, &info) == 0 && info.st_nlink == 0)
            return fail(Failure::Deleted,
                        QStringLiteral("%1 was deleted, or its folder removed").arg(path_), error);
    }
    return true;
}

QString RecordFile::keptText(Failure failure, const QString &unit) {
    switch (failure) {
    case Failure::Deleted:
        return QStringLiteral("The %1 written into it went with it").arg(unit);
    case Failure::ReaderGone:
    case Failure::ReaderBehind:
        return QStringLiteral("The %1 before went to it").arg(unit);
    case Failure::None:
    case Failure::Write:
        break;
    }
    return QStringLiteral("The %1 before are saved").arg(unit);
}
