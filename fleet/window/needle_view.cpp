/*
 * Paints a compass of fixed size from the stored bearing alone; setting a bearing stores it and
 * asks for a repaint.
 */
#include "needle_view.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

NeedleView::NeedleView(QWidget *parent) : QWidget(parent) {
    setFixedSize(sizeHint());
}

void NeedleView::setBearing(std::optional<double> bearing) {
    // A tenth of a degree is below what 44 pixels show.
    if (bearing && bearing_ && std::abs(*bearing - *bearing_) < 0.1)
        return;
    bearing_ = bearing;
    update();
}

void NeedleView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    // At 44 by 44 the centre is (22, 24) and the radius 17, so the ring runs from y 7 to 41, with
    // more room above it for the N.
    const QPointF c(width() / 2.0, height() / 2.0 + 2);
    const double r = std::min(width(), height()) / 2.0 - 5;
    p.setPen(QPen(ink, 1));
    p.drawEllipse(c, r, r);
    QFont f = font();
    f.setPixelSize(8);
    p.setFont(f);
    p.drawText(QRectF(c.x() - 6, 0, 12, 9), Qt::AlignCenter, QStringLiteral("N"));
    if (!bearing_) {
        p.setBrush(ink);
        p.drawEllipse(c, 2, 2);
        return;
    }
    // Clockwise from the top, as a compass card.
    const double a = *bearing_ * M_PI / 180.0;
    // Screen y grows downwards, so the cosine is subtracted: a bearing of 90 puts the tip at (39,
    // 24), to the right. The side offset is at right angles to the needle, here (0, 3).
    const QPointF tip(c.x() + r * std::sin(a), c.y() - r * std::cos(a));
    const QPointF tail(c.x() - r * 0.45 * std::sin(a), c.y() + r * 0.45 * std::cos(a));
    const QPointF side(3 * std::cos(a), 3 * std::sin(a));
    QPainterPath needle;
    needle.moveTo(tip);
    needle.lineTo(c + side);
    needle.lineTo(tail);
    needle.lineTo(c - side);
    needle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(0xc0, 0x20, 0x20) : ink);
    p.drawPath(needle);
}
