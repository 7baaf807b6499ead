#include "compass_surface.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

CompassSurface::CompassSurface(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CompassSurface"));
    // The image covers every pixel; nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompassSurface::resizePicture(QSize bound) {
    // At the screen's resolution: at 2x a picture of the surface's size would be scaled up
    // into a stair-stepped one.
    const qreal ratio = devicePixelRatioF();
    plot_.setPixelRatio(ratio);
    plot_.resize((size() * ratio).boundedTo(bound.expandedTo(QSize(1, 1)) * ratio));
}

QRect CompassSurface::toSurface(const QRect &picture) const {
    const QSize image = plot_.image().size();
    if (picture.isEmpty() || (image == size() && plot_.pixelRatio() == 1))
        return picture;
    const double sx = double(width()) / image.width(), sy = double(height()) / image.height();
    // Outward to whole pixels, and one more for the scaling's rounding.
    return QRect(QPoint(int(std::floor(picture.left() * sx)) - 1,
                        int(std::floor(picture.top() * sy)) - 1),
                 QPoint(int(std::ceil((picture.right() + 1) * sx)) + 1,
                        int(std::ceil((picture.bottom() + 1) * sy)) + 1))
        .intersected(rect());
}

void CompassSurface::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    const QImage &image = plot_.image();
    if (image.size() == size()) {
        painter.drawImage(event->rect(), image, event->rect());
        return;
    }
    const qreal ratio = plot_.pixelRatio();
    if (ratio != 1 && image.size() == size() * ratio) {
        // One picture pixel to each device pixel.
        const QRect shown = event->rect();
        painter.drawImage(QRectF(shown), image,
                          QRectF(shown.x() * ratio, shown.y() * ratio, shown.width() * ratio,
                                 shown.height() * ratio));
        return;
    }
    painter.setClipRect(event->rect());
    painter.drawImage(rect(), image);
}

void CompassSurface::mousePressEvent(QMouseEvent *event) {
    event->accept();
    // The picture spans the whole surface, scaled or not.
    const QSize image = plot_.image().size();
    const QPointF at(event->position().x() * image.width() / std::max(1, width()),
                     event->position().y() * image.height() / std::max(1, height()));
    emit pressed(plot_.toUser(at));
}

void CompassSurface::mouseDoubleClickEvent(QMouseEvent *event) {
    // A double-click's second press is one gesture with the first, which has already moved
    // the offsets; QWidget would hand it to mousePressEvent and move them again.
    event->accept();
}
