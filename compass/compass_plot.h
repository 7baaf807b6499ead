#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>

struct ReadingStore;

// The retained compass picture: drawn from the reading store into an image in the user
// coordinate system (-500, -500) top-left to (500, 500) bottom-right, shown by repaints.
class CompassPlot {
public:
    explicit CompassPlot(QSize pixels = QSize(400, 400));

    // Makes the picture this many pixels; the next draw fills it.
    void resize(QSize pixels);
    // Rebuilds the whole picture from the store.
    void draw(const ReadingStore &store, float scale, bool showRaw);

    const QImage &image() const { return image_; }
    // User coordinates of a pixel position, and back.
    QPointF toUser(QPointF pixel) const;
    QPointF toPixel(QPointF user) const;

private:
    QImage image_;
};
