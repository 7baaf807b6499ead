/*
 * Draws the heading and target trace that the steering control keeps, as two lines over a scale in
 * degrees. A repaint first fills the background and draws the frame, then unwraps the headings
 * into one continuous run of numbers, hangs each target on its own heading, and fits the scale to
 * both. Only then can the labels and paths be placed, since their positions depend on that scale.
 * The plot keeps no copy of the trace: it reads the control afresh at each paint, so the control
 * must outlive it.
 */
#include "heading_plot.h"

#include "heading_math.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {
const QColor kHeadingColour(0, 0, 255);
const QColor kTargetColour(220, 110, 0);
} // namespace

HeadingPlot::HeadingPlot(const steering::SteeringControl &control, QWidget *parent)
    : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("HeadingPlot"));
    setMinimumSize(240, 120);
    setAccessibleName(tr("Heading and target over the last 30 s"));
    setToolTip(tr("Heading (blue) and target (orange) over the last 30 s; where the scale "
                  "crosses north its numbers run on past 360 or below 0 (368 is 8°, −40 is "
                  "320°), so that they stay in order; the scale is centred "
                  "on the latest heading"));
}

// Shifts all three labels by the same whole turns, so their spacing survives the wrap. With middle
// -5 and half 10 the shift is 360 and the labels are 365, 355 and 345.
QList<int> HeadingPlot::axisLabels(double middle, double half) {
    // The middle one as a heading, 0 up to 360; the others on from it, unwrapped.
    const double shift = steering::wrap360(middle) - middle;
    QList<int> labels;
    for (const double d : {middle + half, middle, middle - half})
        labels << int(std::lround(d + shift));
    return labels;
}

void HeadingPlot::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const auto &trace = control_.trace();
    const QFontMetrics fm(font());
    const QRectF area = QRectF(rect()).adjusted(fm.horizontalAdvance(QStringLiteral("0000")) + 4,
                                                fm.height() / 2.0 + 2, -8, -fm.height() - 4);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);
    // An empty trace leaves just the frame; the n - 1 indexing below relies on at least one
    // sample.
    if (trace.empty())
        return;
    // The headings unwrapped backwards from the latest, so that a turn across north is one
    // line, and the scale fitted to them and the targets.
    const double now = control_.now();
    const std::size_t n = trace.size();
    std::vector<double> unwrapped(n);
    std::vector<std::optional<double>> targets(n);
    unwrapped[n - 1] = trace[n - 1].heading;
    // Runs from the last sample but one down to 0, and not at all for a single sample. Each step
    // is taken the short way: 358 followed by a latest heading of 3 becomes -2, not 358.
    for (std::size_t i = n - 1; i-- > 0;)
        unwrapped[i] =
            unwrapped[i + 1] + steering::wrap180(trace[i].heading - trace[i + 1].heading);
    double lo = unwrapped[n - 1], hi = lo;
    for (std::size_t i = 0; i < n; ++i) {
        // The target goes on the short side of its own sample's heading, so the gap between the
        // lines is the error at that moment.
        if (trace[i].target)
            targets[i] = unwrapped[i] + steering::wrap180(*trace[i].target - trace[i].heading);
        // A sample without a target falls back to the current bound and so leaves the range alone.
        lo = std::min({lo, unwrapped[i], targets[i].value_or(lo)});
        hi = std::max({hi, unwrapped[i], targets[i].value_or(hi)});
    }
    const double middle = (lo + hi) / 2;
    // Leaves 5 degrees above and below, and at least 10 each way, so a steady heading neither
    // divides by zero in y nor blows its noise up to full height.
    const double half = std::max(10.0, (hi - lo) / 2 + 5);
    const auto x = [&](double t) {
        return area.right() - (now - t) / steering::SteeringControl::kTraceSeconds * area.width();
    };
    // Subtracted because Qt's y grows downwards: larger degrees are drawn higher.
    const auto y = [&](double deg) {
        return area.center().y() - (deg - middle) / half * area.height() / 2;
    };
    p.setPen(Qt::black);
    const QList<int> labels = axisLabels(middle, half);
    // Must keep the order of axisLabels, as the two are paired by index.
    const double at[] = {middle + half, middle, middle - half};
    for (int i = 0; i < 3; ++i)
        p.drawText(QRectF(0, y(at[i]) - fm.height() / 2.0, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(labels[i]));
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignLeft,
               tr("−30 s"));
    p.drawText(QRectF(area.left(), area.bottom() + 2, area.width(), fm.height()), Qt::AlignRight,
               tr("now"));
    // Set after the labels, which lie outside the area and would be cut off.
    p.setClipRect(area);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath heading, target;
    bool targetOpen = false;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF point(x(trace[i].t), y(unwrapped[i]));
        if (i == 0)
            heading.moveTo(point);
        else
            heading.lineTo(point);
        if (targets[i]) {
            const QPointF tp(x(trace[i].t), y(*targets[i]));
            if (targetOpen)
                target.lineTo(tp);
            else
                target.moveTo(tp);
        }
        // A sample without a target breaks the line, so the next target starts a new stretch
        // instead of being joined across the gap.
        targetOpen = targets[i].has_value();
    }
    p.setPen(QPen(kTargetColour, 2));
    p.drawPath(target);
    p.setPen(QPen(kHeadingColour, 1.5));
    p.drawPath(heading);
}
