/*
 * Gives each driving source its words, translated under the "DriveSource" context because a free
 * function has no class to supply one.
 */
#include "drive_source.h"

#include <QCoreApplication>

QString driveSourceText(DriveSource source) {
    const auto tr = [](const char *text) {
        return QCoreApplication::translate("DriveSource", text);
    };
    switch (source) {
    case DriveSource::None:
        return tr("nobody");
    case DriveSource::Pad:
        return tr("the drive pad");
    case DriveSource::Console:
        return tr("the console");
    case DriveSource::Steering:
        return tr("steering");
    case DriveSource::Remote:
        return tr("remote");
    case DriveSource::Gamepad:
        return tr("the gamepad");
    }
    // Reached only by a value outside the enum; with no default above, compilers can warn when a
    // source lacks words.
    return QString();
}
