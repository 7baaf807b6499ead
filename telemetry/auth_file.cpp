#include "auth_file.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<BrokerLogin> BrokerLogin::read(const QString &path, QString *error) {
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("%1 does not exist").arg(path);
        return std::nullopt;
    }
    // Opened without blocking and checked before a byte is read: a FIFO would wait for a
    // writer for ever, and a device is no login file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1 cannot be read: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file (a FIFO, a device or a folder): give "
                                "a file that holds the login")
                     .arg(path);
        return std::nullopt;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        *error = QStringLiteral("%1 may be read by other users: it holds a password, so "
                                "allow only its owner (chmod 600 %1)")
                     .arg(path);
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Two lines; a password may hold spaces, so only the line ends are taken off.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    const auto line = [&lines](int i) {
        QByteArray text = i < lines.size() ? lines.at(i) : QByteArray();
        if (text.endsWith('\r'))
            text.chop(1);
        return QString::fromUtf8(text);
    };
    BrokerLogin login{line(0), line(1)};
    if (login.user.isEmpty()) {
        *error = QStringLiteral("%1: the first line must be the user name").arg(path);
        return std::nullopt;
    }
    return login;
}
