/*
 * Publishes a terminal under a fixed name and withdraws it again. create() looks at what holds the
 * name, clears away an old terminal link and makes the new one; only then does it store the name
 * and target. remove() relies on those two to recognise its own link, so after a failed first
 * create() it does nothing.
 */
#include "link_symlink.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The target of the symlink at path, or a null string if it is not a readable symlink.
QString symlinkTarget(const QByteArray &path) {
    char buffer[4096];
    // readlink adds no terminating zero; the byte count gives the length.
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer - 1);
    if (n < 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
}

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}
} // namespace

bool LinkSymlink::create(const QString &linkPath, const QString &target, QString *error) {
    const QByteArray path = QFile::encodeName(linkPath);
    struct stat st {};
    // lstat looks at the link itself. stat would follow it, and report a link whose terminal is
    // gone as missing.
    if (::lstat(path.constData(), &st) == 0) {
        QString what;
        if (S_ISLNK(st.st_mode)) {
            static const QRegularExpression oldLink(QStringLiteral("^/dev/pts/[0-9]+$"));
            const QString old = symlinkTarget(path);
            // A link that can no longer be read gives a null string, which does not match either,
            // so it is refused.
            if (!oldLink.match(old).hasMatch())
                what = QStringLiteral("a symlink to \"%1\"").arg(old);
        } else if (S_ISDIR(st.st_mode)) {
            what = QStringLiteral("a directory");
        } else if (S_ISREG(st.st_mode)) {
            what = QStringLiteral("a regular file");
        } else {
            what = QStringLiteral("not a symlink");
        }
        if (!what.isEmpty()) {
            *error = QStringLiteral("refusing to replace %1: it is %2, not an old link to a "
                                    "pseudo-terminal")
                         .arg(linkPath, what);
            return false;
        }
        // ENOENT means the name vanished since the lstat, which is the result wanted here.
        if (::unlink(path.constData()) != 0 && errno != ENOENT) {
            *error = QStringLiteral("cannot remove old link %1: %2").arg(linkPath, errnoText());
            return false;
        }
    } else if (errno != ENOENT) {
        *error = QStringLiteral("cannot examine %1: %2").arg(linkPath, errnoText());
        return false;
    }
    // symlink never overwrites: if something took the name after the check, this fails with
    // EEXIST.
    if (::symlink(QFile::encodeName(target).constData(), path.constData()) != 0) {
        *error = QStringLiteral("cannot create link %1: %2").arg(linkPath, errnoText());
        return false;
    }
    linkPath_ = linkPath;
    target_ = target;
    return true;
}

void LinkSymlink::remove() {
    if (linkPath_.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(linkPath_);
    // Someone may have pointed the name elsewhere meanwhile; leave that alone.
    if (symlinkTarget(path) == target_)
        ::unlink(path.constData());
    // Makes a second call do nothing, as when the destructor runs after an explicit remove().
    linkPath_.clear();
}
