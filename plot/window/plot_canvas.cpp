/*
 * Draws the buffer as the view and the shown flags select it, and turns mouse input into changes
 * of the view. paintEvent takes the stretch from the view, has columns_ reduce the samples, fits
 * both axes to the result and only then draws, since the height of a value depends on the fitted
 * axis. Wheel and drag change the PlotView held by reference and emit viewChanged. timeAt reverses
 * the mapping from time to x that paintEvent uses, so the two have to change together.
 */
#include "plot_canvas.h"

#include "plot_decimation.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

namespace {

// Also the drawing order: a later series is painted over an earlier one, so Target ends up on top.
constexpr PlotSeries kAll[] = {PlotSeries::RawX,    PlotSeries::RawY,  PlotSeries::AdjX,
                               PlotSeries::AdjY,    PlotSeries::Field, PlotSeries::Bearing,
                               PlotSeries::Heading, PlotSeries::Target};

QString tickText(double value, double step, bool angle) {
    if (angle) {
        double wrapped = std::fmod(value, 360.0);
        // fmod keeps the sign of its first argument: 370 gives 10, but -10 stays -10 and needs the
        // turn added to read 350.
        if (wrapped < 0)
            wrapped += 360;
        return QString::number(wrapped, 'f', step < 1 ? 1 : 0);
    }
    // Enough decimals to tell neighbouring ticks apart: none for a step of 20, one for 0.5, two
    // for 0.05.
    return QString::number(value, 'f', step < 1 ? (step < 0.1 ? 2 : 1) : 0);
}

// About five round steps over lo .. hi.
double tickStep(double lo, double hi) {
    // For 0 .. 60 raw is 12 and power 10; 10 is too small, so the step is 20. For a raw of 7 even
    // 5 is too small, and the step is 10.
    const double raw = (hi - lo) / 5;
    // Written as a negation so that NaN is caught too; log10 below needs a positive number.
    if (!(raw > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0}) {
        if (m * power >= raw)
            return m * power;
    }
    return 10 * power;
}

} // namespace

PlotCanvas::PlotCanvas(const PlotBuffer &buffer, PlotView &view, QWidget *parent)
    : QWidget(parent), buffer_(buffer), view_(view) {
    setObjectName(QStringLiteral("PlotCanvas"));
    shown_.fill(true);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 120); // with its axes: room for about 100 pixels of plot
    setAccessibleName(tr("Plot of the readings against time"));
    setToolTip(tr("The readings against time: counts on the left axis, degrees on the right. "
                  "Pause, then the wheel zooms and dragging moves back in time; the line "
                  "below shows the reading under the cursor"));
}

QColor PlotCanvas::colour(PlotSeries series) {
    switch (series) {
    case PlotSeries::RawX:
        return {190, 150, 0};
    case PlotSeries::RawY:
        return {120, 90, 30};
    case PlotSeries::AdjX:
        return {0, 0, 255};
    case PlotSeries::AdjY:
        return {0, 150, 220};
    case PlotSeries::Field:
        return {90, 90, 90};
    case PlotSeries::Bearing:
        return {200, 0, 0};
    case PlotSeries::Heading:
        return {0, 140, 0};
    case PlotSeries::Target:
        return {220, 110, 0};
    }
    return Qt::black;
}

void PlotCanvas::setShown(PlotSeries series, bool shown) {
    shown_[static_cast<std::size_t>(series)] = shown;
    update();
}

std::optional<std::size_t> PlotCanvas::cursorSample() const {
    if (!cursor_ || buffer_.empty())
        return std::nullopt;
    return buffer_.nearest(*cursor_);
}

PlotView::Range PlotCanvas::visible() const {
    return view_.visible(newest());
}

PlotView::Axis PlotCanvas::drawnAxis(PlotView::AxisId id) const {
    return id == PlotView::AxisId::Counts ? drawnCounts_ : drawnDegrees_;
}

QRectF PlotCanvas::plotArea() const {
    const QFontMetrics fm(font());
    const double side = fm.horizontalAdvance(QStringLiteral("-00000")) + 6;
    // Both sides get the same room for labels. The top keeps half a line because a label is
    // centred on its tick, and the bottom a whole line for the times.
    return QRectF(rect()).adjusted(side, fm.height() / 2.0 + 2, -side, -fm.height() - 6);
}

double PlotCanvas::timeAt(double x) const {
    const QRectF area = plotArea();
    const PlotView::Range r = visible();
    return r.t0 + (x - area.left()) / area.width() * (r.t1 - r.t0);
}

void PlotCanvas::paintEvent(QPaintEvent *) {
    ++paints_;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF area = plotArea();
    const QFontMetrics fm(font());
    // Read once, so that the lines, the time grid and the cursor of one drawing share the same
    // stretch.
    const PlotView::Range r = visible();
    const int columns = std::max(1, static_cast<int>(area.width()));
    // A gap is a pause of a second, or of three scan periods when the scans are slower.
    // In half seconds, so that it does not change with every reading.
    double gap = 1.0;
    // The newest sample and the one at size - 11 are ten periods apart. With scans every 0.4 s
    // that is 4 s: 6 * 4 / 10 = 2.4 rounds up to 3, and half of it gives a gap of 1.5 s.
    if (buffer_.size() > 11)
        gap = std::max(
            gap, std::ceil(6 * (buffer_.newest().t - buffer_.at(buffer_.size() - 11).t) / 10) / 2);

    unsigned mask = 0;
    for (int i = 0; i < kPlotSeriesCount; ++i)
        mask |= shown_[static_cast<std::size_t>(i)] ? 1u << i : 0u;
    // Only what came since the last drawing is summarised again.
    const std::array<plotdata::Decimated, kPlotSeriesCount> &lines =
        columns_.decimate(buffer_, mask, r.t0, r.t1, columns, gap);
    // An axis with nothing to show keeps these infinite ends, which niceRange turns into 0 .. 1.
    double countsLo = INFINITY, countsHi = -INFINITY, degLo = INFINITY, degHi = -INFINITY;
    for (const PlotSeries series : kAll) {
        const auto i = static_cast<std::size_t>(series);
        // Hidden series do not stretch the axis, and min and max mean nothing without a line.
        if (!shown_[i] || !lines[i].any())
            continue;
        double &lo = isAngleSeries(series) ? degLo : countsLo;
        double &hi = isAngleSeries(series) ? degHi : countsHi;
        lo = std::min(lo, lines[i].min);
        hi = std::max(hi, lines[i].max);
    }
    drawnCounts_ = view_.axis(PlotView::AxisId::Counts);
    if (drawnCounts_.autoscale)
        plotdata::niceRange(countsLo, countsHi, &drawnCounts_.lo, &drawnCounts_.hi);
    drawnDegrees_ = view_.axis(PlotView::AxisId::Degrees);
    if (drawnDegrees_.autoscale) {
        // Unwrapped angles may pass 360: 350 .. 370 gives an axis of 345 .. 375, with ticks
        // labelled 350°, 0° and 10°. Spread over more than a turn, they get the plain circle
        // instead. With no angle shown the difference is minus infinity, which takes the first
        // branch.
        if (degHi - degLo <= 360)
            plotdata::niceRange(degLo, degHi, &drawnDegrees_.lo, &drawnDegrees_.hi);
        else
            drawnDegrees_.lo = 0, drawnDegrees_.hi = 360;
    }

    // The frame, the grid and the labels.
    p.setPen(QColor(200, 200, 200));
    // Widget y grows downwards, so a value is measured up from the bottom edge: lo lies on it and
    // hi on the top edge.
    const auto yOf = [&area](const PlotView::Axis &axis, double v) {
        return area.bottom() - (v - axis.lo) / (axis.hi - axis.lo) * area.height();
    };
    const auto labels = [&](const PlotView::Axis &axis, bool right, bool angle) {
        const double step = tickStep(axis.lo, axis.hi);
        // Starts at the first multiple of step inside the axis. The small allowance keeps the
        // topmost tick when the repeated additions end just above hi.
        for (double v = std::ceil(axis.lo / step) * step; v <= axis.hi + step * 1e-9; v += step) {
            const double y = yOf(axis, v);
            if (!right) {
                p.setPen(QColor(225, 225, 225));
                p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
            }
            p.setPen(Qt::black);
            const QRectF box = right
                                   ? QRectF(area.right() + 4, y - fm.height() / 2.0,
                                            rect().width() - area.right() - 4, fm.height())
                                   : QRectF(0, y - fm.height() / 2.0, area.left() - 4, fm.height());
            p.drawText(box, (right ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                       tickText(v, step, angle) + (angle ? QStringLiteral("°") : QString()));
        }
    };
    labels(drawnCounts_, false, false);
    labels(drawnDegrees_, true, true);
    p.setPen(Qt::black);
    const double span = r.t1 - r.t0;
    const double tStep = tickStep(0, span);
    // Times counted back from the newest reading kept.
    const double now = newest();
    // Steps from the oldest label towards the newest. With 60 s shown live, tStep is 20 and the
    // labels are 60, 40, 20 and 0 s back; a paused stretch that ends earlier stops before 0.
    for (double back = std::floor((now - r.t0) / tStep) * tStep; back >= now - r.t1 - 1e-9;
         back -= tStep) {
        const double x = area.left() + (now - back - r.t0) / span * area.width();
        if (x < area.left() - 1 || x > area.right() + 1)
            continue;
        p.setPen(QColor(235, 235, 235));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
        p.setPen(Qt::black);
        // Repeated subtraction can leave a tiny rest instead of 0, which would otherwise be
        // labelled as minus zero.
        const QString text = back < tStep * 1e-6
                                 ? QStringLiteral("0 s")
                                 : QStringLiteral("−%1 s").arg(tickText(back, tStep, false));
        p.drawText(QRectF(x - 50, area.bottom() + 2, 100, fm.height()), Qt::AlignHCenter, text);
    }
    p.setPen(QColor(160, 160, 160));
    p.drawRect(area);

    // The series: each column's points, joined.
    p.setClipRect(area);
    // columns is the width rounded down, so a column can be slightly wider than a pixel; the scale
    // spreads them over the full area.
    const double xScale = area.width() / columns;
    for (const PlotSeries series : kAll) {
        const auto i = static_cast<std::size_t>(series);
        if (!shown_[i] || !lines[i].any())
            continue;
        const bool angle = isAngleSeries(series);
        const PlotView::Axis &axis = angle ? drawnDegrees_ : drawnCounts_;
        p.setPen(QPen(colour(series), series == PlotSeries::Target ? 2 : 1));
        QPolygonF polygon;
        for (const plotdata::Polyline &line : lines[i].lines) {
            // Angles once for every turn that brings part of the line into the range.
            long kLo = 0, kHi = 0;
            if (angle) {
                double lo = line.front().y, hi = lo;
                for (const plotdata::Point &pt : line)
                    lo = std::min(lo, pt.y), hi = std::max(hi, pt.y);
                // Finds the turns k for which the line moved by 360 * k meets the axis. A line
                // over 350 .. 370 on an axis of 0 .. 360 gives -1 and 0: it is drawn at -10 .. 10
                // and at 350 .. 370, and the clip keeps the part of each inside the area.
                kLo = static_cast<long>(std::ceil((axis.lo - hi) / 360));
                kHi = static_cast<long>(std::floor((axis.hi - lo) / 360));
            }
            for (long k = kLo; k <= kHi; ++k) {
                polygon.resize(static_cast<qsizetype>(line.size()));
                for (std::size_t j = 0; j < line.size(); ++j)
                    polygon[static_cast<qsizetype>(j)] =
                        QPointF(area.left() + (line[j].x + 0.5) * xScale,
                                yOf(axis, line[j].y + 360.0 * static_cast<double>(k)));
                // drawPolyline draws nothing for a single point, so a lone reading between two
                // gaps would vanish.
                if (polygon.size() == 1)
                    p.drawPoint(polygon[0]);
                else
                    p.drawPolyline(polygon);
            }
        }
    }
    // The time is fixed while a live stretch moves on, so the line travels left with its reading
    // until the clip hides it.
    if (cursor_) {
        const double t = *cursor_;
        const double x = area.left() + (t - r.t0) / span * area.width();
        p.setPen(QPen(QColor(0, 0, 0, 120), 1, Qt::DashLine));
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    if (buffer_.empty()) {
        p.setClipping(false);
        p.setPen(QColor(120, 120, 120));
        p.drawText(area, Qt::AlignCenter, tr("No readings yet: start a run or open a recording"));
    }
}

void PlotCanvas::wheelEvent(QWheelEvent *event) {
    if (!view_.paused()) {
        // Left unaccepted, the event goes on to the parent widget.
        event->ignore();
        return;
    }
    const double notches = event->angleDelta().y() / 120.0;
    // A notch is 120 units. One forward shows 0.8 of the span and one back 1.25 times it, so the
    // two cancel out; fractions of a notch from fine wheels work as well.
    view_.zoom(std::pow(0.8, notches), timeAt(event->position().x()), oldest(), newest());
    update();
    emit viewChanged();
    event->accept();
}

void PlotCanvas::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && view_.paused())
        dragX_ = event->position().x();
}

void PlotCanvas::mouseMoveEvent(QMouseEvent *event) {
    const double x = event->position().x();
    if (dragX_) {
        const PlotView::Range r = visible();
        // Dragging right pulls earlier readings into view, hence the minus: 50 of 600 pixels over
        // a 60 s stretch scroll by -5 s.
        const double seconds = -(x - *dragX_) / plotArea().width() * (r.t1 - r.t0);
        view_.scroll(seconds, oldest(), newest());
        // Moved on even when the scroll was held at a limit, so dragging the other way takes
        // effect at once.
        dragX_ = x;
        emit viewChanged();
    }
    moveCursor(x);
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent *) {
    dragX_.reset();
}

void PlotCanvas::leaveEvent(QEvent *) {
    if (cursor_) {
        cursor_.reset();
        update();
        emit cursorMoved();
    }
}

void PlotCanvas::moveCursor(double x) {
    const QRectF area = plotArea();
    std::optional<double> at;
    if (!buffer_.empty() && x >= area.left() && x <= area.right()) {
        // The cursor snaps to a reading's time, not to the mouse position.
        const double t = buffer_.at(buffer_.nearest(timeAt(x))).t;
        const PlotView::Range r = visible();
        // The nearest reading can lie outside the stretch, as when the mouse is over an empty part
        // of it; then there is no cursor.
        if (t >= r.t0 && t <= r.t1)
            at = t;
    }
    // Exact comparison works because both times are copied from samples; moves that stay at the
    // same reading neither repaint nor signal.
    if (at == cursor_)
        return;
    cursor_ = at;
    update();
    emit cursorMoved();
}
