/*
 * Keeps the settings of several parts of the program in one INI file. Parts register through
 * addSection() before load() or save() is called, since both walk only the sections registered by
 * then. load() vets the file, gathers and checks the values of each section, and only then
 * restores; save() rewrites the file from what the sections hand over, with the format line that
 * load() demands.
 */
#include "settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

SettingsFile::SettingsFile(QString path) : path_(std::move(path)) {}

QString SettingsFile::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/robot-compass/robot-compass.conf");
}

void SettingsFile::addSection(Section section) {
    sections_.push_back(std::move(section));
}

bool SettingsFile::load(QString *why) {
    why->clear();
    const QFileInfo info(path_);
    const auto ignored = [&](const QString &reason) {
        *why = QStringLiteral("settings in %1 ignored: %2").arg(path_, reason);
        return false;
    };
    // A missing file returns false with *why left empty, which is how a caller tells it from an
    // ignored one.
    if (!info.exists())
        return false;
    if (!info.isFile())
        return ignored(QStringLiteral("not a regular file"));
    if (!info.isReadable())
        return ignored(QStringLiteral("it cannot be read (permission denied)"));
    if (info.size() > kMaxBytes)
        return ignored(QStringLiteral("%1 bytes, more than these settings ever take (%2)")
                           .arg(info.size())
                           .arg(kMaxBytes));
    QSettings file(path_, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return ignored(QStringLiteral("it is not a settings file (it cannot be read as INI)"));
    const QString format = file.value(QStringLiteral("format")).toString();
    if (format != QLatin1String(kFormat))
        return ignored(
            format.isEmpty()
                ? QStringLiteral("not this program's (no \"format=%1\" line)")
                      .arg(QLatin1String(kFormat))
                : QStringLiteral("format \"%1\", not \"%2\"").arg(format, QLatin1String(kFormat)));
    // values[i] belongs to sections_[i]. Holding the maps here lets a failed check in the last
    // section return before the first has been restored.
    std::vector<QVariantMap> values;
    for (const Section &section : sections_) {
        QVariantMap map;
        file.beginGroup(section.name);
        // childKeys() lists the keys directly in the group; a group the file lacks gives an empty
        // map, which still goes to check and restore.
        for (const QString &key : file.childKeys())
            map.insert(key, file.value(key));
        file.endGroup();
        if (section.check) {
            if (const QString absurd = section.check(map); !absurd.isEmpty())
                return ignored(QStringLiteral("[%1] %2").arg(section.name, absurd));
        }
        values.push_back(std::move(map));
    }
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].restore)
            sections_[i].restore(values[i]);
    }
    return true;
}

bool SettingsFile::save(QString *why) const {
    why->clear();
    const QFileInfo info(path_);
    if (info.exists() && !info.isFile()) {
        *why = QStringLiteral("settings not saved: %1 is not a regular file").arg(path_);
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        *why = QStringLiteral("settings not saved: cannot make %1").arg(info.absolutePath());
        return false;
    }
    QSettings file(path_, QSettings::IniFormat);
    // Drops the old contents, so keys that a section no longer keeps do not linger.
    file.clear();
    file.setValue(QStringLiteral("format"), QLatin1String(kFormat));
    for (const Section &section : sections_) {
        if (!section.save)
            continue;
        const QVariantMap map = section.save();
        file.beginGroup(section.name);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            file.setValue(it.key(), it.value());
        file.endGroup();
    }
    // setValue() changes the values in memory; sync() writes them out, so a write failure shows in
    // status() only after it.
    file.sync();
    if (file.status() != QSettings::NoError) {
        *why = QStringLiteral("settings not saved: %1 cannot be written").arg(path_);
        return false;
    }
    return true;
}
