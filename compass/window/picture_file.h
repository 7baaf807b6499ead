#pragma once

#include <QString>

class QImage;

// Writes a picture as a PNG file, whole or not at all: the file appears under its name
// only once every byte is written, so a failure never leaves half a picture (or destroys an
// older file of that name).
bool savePicturePng(const QImage &picture, const QString &path, QString *error);
