#include "heading_plot.h"

#include "heading_math.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {
const QColor kHeadingColour(0, 0, 255);
const QColor kTargetColour(220, 110, 0);
} // namespace

HeadingPlot::HeadingPlot(const steering::SteeringControl &control, QWidget *parent)
    : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("HeadingPlot"));
    setMinimumSize(240, 120);
    setAccessibleName(tr("Heading and target over the last 30 s"));
    setToolTip(tr("Heading (blue) and target (orange) over the last 30 s; the scale is centred "
                  "on the latest heading"));
}

void HeadingPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const auto &trace = control_.trace();
    const QRectF area = QRectF(rect()).adjusted(40, 8, -8, -20);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    if (trace.empty())
        return;
    // Degrees are shown about the latest heading, unwrapped, so a turn across north is one
    // line; the span grows to hold every point and target.
    const double now = control_.now();
    const double centre = trace.back().heading;
    double span = 20;
    for (const auto &k : trace) {
        span = std::max(span, std::abs(steering::wrap180(k.heading - centre)) + 5);
        if (k.target)
            span = std::max(span, std::abs(steering::wrap180(*k.target - centre)) + 5);
    }
    span = std::min(span, 180.0);
    const auto x = [&](double t) {
        return area.right() - (now - t) / steering::SteeringControl::kTraceSeconds * area.width();
    };
    const auto y = [&](double deg) {
        return area.center().y() - steering::wrap180(deg - centre) / span * area.height() / 2;
    };
    p.setPen(Qt::black);
    const QFontMetrics fm(font());
    for (const double d : {-span, 0.0, span}) {
        const QString label = QString::number(std::lround(steering::wrap360(centre + d)));
        p.drawText(QRectF(0, y(centre + d) - fm.height() / 2.0, 36, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    }
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignLeft,
               tr("−30 s"));
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignRight,
               tr("now"));
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heading, target;
    bool targetOpen = false;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const auto &k = trace[i];
        const QPointF point(x(k.t), y(k.heading));
        if (i == 0)
            heading.moveTo(point);
        else
            heading.lineTo(point);
        if (k.target) {
            const QPointF tp(x(k.t), y(*k.target));
            if (targetOpen)
                target.lineTo(tp);
            else
                target.moveTo(tp);
        }
        targetOpen = k.target.has_value();
    }
    p.setPen(QPen(kTargetColour, 2));
    p.drawPath(target);
    p.setPen(QPen(kHeadingColour, 1.5));
    p.drawPath(heading);
}
