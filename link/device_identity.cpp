#include "device_identity.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Unix 98 pseudo-terminal slaves: majors 136 to 143.
constexpr uint kFirstPtyMajor = 136;
constexpr uint kLastPtyMajor = 143;
// A USB serial number is a string descriptor: 126 characters at most.
constexpr qint64 kMaxSerialBytes = 256;

// As udev makes ID_SERIAL_SHORT of it: trimmed, each run of blanks one '_', and anything but
// letters, digits and #+-.:=@_ as '_'.
QString asUdevReportsIt(const QByteArray &raw) {
    QString serial;
    bool inBlanks = false;
    for (const char c : raw.trimmed()) {
        const bool blank = c == ' ' || (c >= '\t' && c <= '\r');
        if (blank && inBlanks)
            continue;
        inBlanks = blank;
        const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z') || QByteArrayView("#+-.:=@_").contains(c);
        serial += kept ? QLatin1Char(c) : QLatin1Char('_');
    }
    return serial;
}

} // namespace

QString DeviceIdentity::usbSerialNumberOf(uint major, uint minor, const QString &sysRoot) {
    const QString top = QFileInfo(sysRoot).canonicalFilePath();
    QString dir = QFileInfo(QStringLiteral("%1/dev/char/%2:%3").arg(sysRoot).arg(major).arg(minor))
                      .canonicalFilePath();
    if (top.isEmpty() || dir.isEmpty())
        return {};
    // From the tty up through its interface to the USB device, the first with a vendor id.
    while (dir.startsWith(top + QLatin1Char('/'))) {
        if (QFileInfo::exists(dir + QLatin1String("/idVendor"))) {
            QFile serial(dir + QLatin1String("/serial"));
            if (!serial.open(QIODevice::ReadOnly))
                return {};
            return asUdevReportsIt(serial.read(kMaxSerialBytes));
        }
        dir = QFileInfo(dir).path();
    }
    return {};
}

DeviceIdentity DeviceIdentity::of(const QString &path, const QString &sysRoot) {
    DeviceIdentity identity;
    const QByteArray name = QFile::encodeName(path);
    struct stat named {};
    struct stat target {};
    if (::lstat(name.constData(), &named) != 0 || ::stat(name.constData(), &target) != 0)
        return identity;
    identity.exists = true;
    if (!S_ISCHR(target.st_mode))
        return identity;
    const uint major = ::major(target.st_rdev);
    identity.namedPseudoTerminal =
        !S_ISLNK(named.st_mode) && major >= kFirstPtyMajor && major <= kLastPtyMajor;
    identity.serialNumber = usbSerialNumberOf(major, ::minor(target.st_rdev), sysRoot);
    return identity;
}

DeviceIdentity::Match DeviceIdentity::match(const DeviceIdentity &now) const {
    if (namedPseudoTerminal)
        return Match::NumberOnly;
    if (!serialNumber.isEmpty() && now.serialNumber != serialNumber)
        return Match::OtherAdapter;
    return Match::Same;
}
