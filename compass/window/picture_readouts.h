#pragma once

#include <QFont>
#include <QImage>
#include <QStringList>

// The compass picture with lines of readouts (offsets, angle, device, time) in a strip of
// their own below it: the picture's pixels are the picture's, never written over.
QImage pictureWithReadouts(const QImage &picture, const QStringList &lines, const QFont &font);
