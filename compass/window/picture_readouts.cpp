/*
 * Copies a picture into a new image with room for lines of text below it. The text is measured
 * first, because the widest line and the line count fix the new image's size before any painting.
 */
#include "picture_readouts.h"

#include <QFontMetrics>
#include <QPainter>

QImage pictureWithReadouts(const QImage &picture, const QStringList &lines, const QFont &font) {
    const QFontMetrics metrics(font);
    const int margin = metrics.averageCharWidth();
    int width = picture.width();
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line) + 2 * margin);
    const int strip = static_cast<int>(lines.size()) * metrics.lineSpacing() + 2 * margin;
    QImage out(width, picture.height() + strip, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, picture);
    // A rule between the picture and its readouts, below the picture.
    painter.setPen(Qt::gray);
    painter.drawLine(0, picture.height(), width - 1, picture.height());
    painter.setPen(Qt::black);
    painter.setFont(font);
    // drawText places text by its baseline, so the first one lies an ascent below the margin.
    int y = picture.height() + margin + metrics.ascent();
    for (const QString &line : lines) {
        painter.drawText(margin, y, line);
        y += metrics.lineSpacing();
    }
    return out;
}
