#include "compass_surface.h"

#include <QMouseEvent>
#include <QPainter>

CompassSurface::CompassSurface(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CompassSurface"));
    // The image covers every pixel; nothing behind it needs painting first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CompassSurface::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), plot_.image(), event->rect());
}

void CompassSurface::mousePressEvent(QMouseEvent *event) {
    event->accept();
    emit pressed(plot_.toUser(event->position()));
}

void CompassSurface::mouseDoubleClickEvent(QMouseEvent *event) {
    // A double-click's second press is one gesture with the first, which has already moved
    // the offsets; QWidget would hand it to mousePressEvent and move them again.
    event->accept();
}
