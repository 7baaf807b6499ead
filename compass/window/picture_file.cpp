/*
 * Encodes a picture as PNG into a QSaveFile, whose temporary file replaces the target only at
 * commit(). A failing step returns false; error is written without a null check, so it must point
 * to a string.
 */
#include "picture_file.h"

#include "safe_file.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

bool savePicturePng(const QImage &picture, const QString &path, QString *error) {
    if (picture.isNull()) {
        *error = QStringLiteral("there is no picture to save yet");
        return false;
    }
    if (!safefile::saveTargetAllowed(path, error))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(picture)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, writer.errorString());
        file.cancelWriting();
        return false;
    }
    // Buffered bytes may reach the disk only here, so a full disk can still fail the save after
    // write() succeeded.
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
