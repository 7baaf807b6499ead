/*
 * Checks a login file step by step, existence, permissions, opening and then content, and stops at
 * the first failure with nullopt and a message. The message goes through the error pointer without
 * a null test, so the caller must pass a valid one; success leaves it untouched.
 */
#include "auth_file.h"

#include <QFile>
#include <QFileInfo>

std::optional<BrokerLogin> BrokerLogin::read(const QString &path, QString *error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("%1 does not exist").arg(path);
        return std::nullopt;
    }
    constexpr QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // A single group or other bit is enough to refuse: mode 640 fails, 600 passes.
    if (info.permissions() & others) {
        *error = QStringLiteral("%1 may be read by other users: it holds a password, so "
                                "allow only its owner (chmod 600 %1)")
                     .arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Two lines; a password may hold spaces, so only the line ends are taken off.
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    // A missing line reads as empty, so a file without a second line gives an empty password.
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
