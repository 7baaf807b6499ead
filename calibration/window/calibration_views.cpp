/*
 * Draws two plots: the raw samples with their fitted circle and ellipse, and curves of error
 * against heading. Each widget's show() stores its data and requests a repaint; painting then
 * derives the whole layout from that data and the current size, so a resize needs no extra
 * bookkeeping. The sample plot uses one scale in both directions, so that circles stay round,
 * whereas the error plot scales its axes separately.
 */
#include "calibration_views.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor kSampleColour(90, 90, 90);
const QColor kCircleColour(0, 0, 255);
const QColor kEllipseColour(0, 150, 0);

// Takes a position in pixels, so the mark keeps its size whatever the plot's scale.
void cross(QPainter &p, QPointF at, QColor colour) {
    p.setPen(QPen(colour, 2));
    p.drawLine(at + QPointF(-5, 0), at + QPointF(5, 0));
    p.drawLine(at + QPointF(0, -5), at + QPointF(0, 5));
}

} // namespace

SampleView::SampleView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SampleView"));
    setMinimumSize(160, 160);
}

// Keeps copies, because update() only schedules the painting, which happens after this returns.
void SampleView::show(const std::vector<calib::Point> &points, const calib::Report &report) {
    points_ = points;
    report_ = report;
    update();
}

void SampleView::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);

    // The view holds the samples, the fits and the origin, with a margin.
    double left = 0, right = 0, bottom = 0, top = 0;
    // The limits start at 0, which keeps the origin in view even when all samples lie to one side
    // of it.
    const auto include = [&](double x, double y) {
        left = std::min(left, x), right = std::max(right, x);
        bottom = std::min(bottom, y), top = std::max(top, y);
    };
    for (const calib::Point &q : points_)
        include(q.x, q.y);
    if (const auto &c = report_.circle) {
        include(c->centre.x - c->radius, c->centre.y - c->radius);
        include(c->centre.x + c->radius, c->centre.y + c->radius);
    }
    if (const auto &e = report_.ellipse) {
        // The major semi-axis is used in both directions: a box that holds the ellipse at any
        // angle, if sometimes larger than needed.
        include(e->centre.x - e->major, e->centre.y - e->major);
        include(e->centre.x + e->major, e->centre.y + e->major);
    }
    // The floor of 1 avoids a division by zero when there is nothing but the origin. An extent of
    // 100 units becomes a span of 110, so a view 220 pixels across draws 2 pixels per unit.
    const double span = std::max({right - left, top - bottom, 1.0}) * 1.1;
    const double scale = std::min(width(), height()) / span;
    const QPointF mid((left + right) / 2, (bottom + top) / 2);
    // The y term is subtracted because widget coordinates grow downwards while the samples' y
    // grows upwards.
    const auto toPixel = [&](calib::Point q) {
        return QPointF(width() / 2.0 + (q.x - mid.x()) * scale,
                       height() / 2.0 - (q.y - mid.y()) * scale);
    };

    // The axes through the sensor's origin.
    p.setPen(QPen(QColor(200, 200, 200), 1));
    const QPointF origin = toPixel({0, 0});
    p.drawLine(QPointF(0, origin.y()), QPointF(width(), origin.y()));
    p.drawLine(QPointF(origin.x(), 0), QPointF(origin.x(), height()));

    p.setPen(Qt::NoPen);
    p.setBrush(kSampleColour);
    for (const calib::Point &q : points_)
        p.drawEllipse(toPixel(q), 1.8, 1.8);
    // Without this the outlines below would be filled and hide the samples.
    p.setBrush(Qt::NoBrush);

    if (const auto &c = report_.circle) {
        p.setPen(QPen(kCircleColour, 1.5));
        p.drawEllipse(toPixel(c->centre), c->radius * scale, c->radius * scale);
        cross(p, toPixel(c->centre), kCircleColour);
    }
    if (const auto &e = report_.ellipse) {
        p.save();
        // Moving the origin to the centre before rotating makes the ellipse turn about its own
        // centre. The state is restored before the cross is drawn, since that expects widget
        // coordinates.
        p.translate(toPixel(e->centre));
        p.rotate(-e->angle); // counter-clockwise on a y-up plot
        p.setPen(QPen(kEllipseColour, 1.5, Qt::DashLine));
        p.drawEllipse(QPointF(0, 0), e->major * scale, e->minor * scale);
        p.restore();
        cross(p, toPixel(e->centre), kEllipseColour);
    }
    p.setPen(Qt::black);
    p.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
               points_.empty() ? tr("No samples yet: start a run and turn the robot")
                               : tr("%n raw sample(s)", nullptr, int(points_.size())));
    p.setPen(kCircleColour);
    p.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignBottom, tr("circle"));
    p.setPen(kEllipseColour);
    p.drawText(rect().adjusted(4, 2, -4, -2), Qt::AlignRight | Qt::AlignBottom, tr("ellipse"));
}

ErrorPlot::ErrorPlot(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ErrorPlot"));
    setMinimumSize(240, 140);
}

void ErrorPlot::show(std::vector<Curve> curves) {
    curves_ = std::move(curves);
    update();
}

void ErrorPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    const QFontMetrics fm(font());
    // The margins are measured from the font, leaving room for the degree labels on the left, the
    // legend above and the headings below.
    const QRectF area = QRectF(rect()).adjusted(
        fm.horizontalAdvance(QStringLiteral("-180°")) + 8, fm.height() + 4,
        -fm.horizontalAdvance(QStringLiteral("360")) / 2 - 4, -fm.height() - 6);

    double range = 1; // at least a degree either way, so a flat curve reads as flat
    for (const Curve &c : curves_)
        for (const double e : c.errors)
            range = std::max(range, std::abs(e));
    // Rounding up gives the axis labels whole degrees: a largest error of 3.2 makes the axis run
    // from -4 to +4.
    range = std::ceil(range);
    // Heading 0 to 360 spans the width, and an error of +range lands on the top edge, -range on
    // the bottom one.
    const auto toPixel = [&](double heading, double error) {
        return QPointF(area.left() + heading / 360 * area.width(),
                       area.center().y() - error / range * area.height() / 2);
    };

    p.setPen(QPen(QColor(200, 200, 200), 1));
    for (int h = 0; h <= 360; h += 90)
        p.drawLine(toPixel(h, -range), toPixel(h, range));
    p.drawLine(toPixel(0, 0), toPixel(360, 0));
    p.setPen(Qt::black);
    p.drawRect(area);
    const auto label = [&](QPointF at, const QString &text, Qt::Alignment align) {
        // The box is centred on the point; for right-aligned text it is moved to end 3 pixels left
        // of it, clear of the axis.
        QRectF box(at - QPointF(60, fm.height() / 2.0), QSizeF(120, fm.height()));
        if (align & Qt::AlignRight)
            box.moveRight(at.x() - 3);
        p.drawText(box, align | Qt::AlignVCenter, text);
    };
    label(toPixel(0, range), QStringLiteral("+%1°").arg(range), Qt::AlignRight);
    label(toPixel(0, 0), QStringLiteral("0°"), Qt::AlignRight);
    label(toPixel(0, -range), QStringLiteral("-%1°").arg(range), Qt::AlignRight);
    for (int h = 0; h <= 360; h += 90)
        label(toPixel(h, -range) + QPointF(0, fm.height() * 0.7), QString::number(h),
              Qt::AlignHCenter);

    double legendX = area.left();
    for (const Curve &c : curves_) {
        // An empty curve has to be skipped, as the index below is taken modulo the number of
        // errors.
        if (c.errors.empty())
            continue;
        QPainterPath path;
        const double step = 360.0 / c.errors.size();
        // Runs one past the last error and wraps to the first, so the curve closes at 360. Four
        // errors give a step of 90 and points at 0, 90, 180, 270 and 360, the last repeating the
        // first.
        for (std::size_t i = 0; i <= c.errors.size(); ++i) {
            const QPointF at = toPixel(i * step, c.errors[i % c.errors.size()]);
            if (i == 0)
                path.moveTo(at);
            else
                path.lineTo(at);
        }
        p.setPen(QPen(c.colour, 1.5));
        p.drawPath(path);
        p.drawText(QPointF(legendX, fm.ascent() + 1), c.label);
        // Each label starts where the one before ended, plus a gap; skipped curves take no room.
        legendX += fm.horizontalAdvance(c.label) + 14;
    }
    p.setPen(Qt::black);
    p.drawText(QRectF(area.right() - 200, 0, 200, fm.height() + 2), Qt::AlignRight | Qt::AlignTop,
               tr("error against heading, degrees"));
}
