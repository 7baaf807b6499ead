#pragma once

#include "plot_buffer.h"
#include "plot_columns.h"
#include "plot_view.h"

#include <QColor>
#include <QWidget>
#include <array>
#include <optional>

// The Plot window's drawing: the kept readings against time, each series reduced to at most
// four points a pixel column, the counts against the left axis and the angles against the
// right (drawn modulo 360, so a turn through north never jumps across the plot). Paused, the
// wheel zooms and a drag moves back in time; the cursor shows the reading under it.
class PlotCanvas : public QWidget {
    Q_OBJECT
public:
    PlotCanvas(const PlotBuffer &buffer, PlotView &view, QWidget *parent = nullptr);

    static QColor colour(PlotSeries series);
    void setShown(PlotSeries series, bool shown);
    bool shown(PlotSeries series) const { return shown_[static_cast<std::size_t>(series)]; }

    // The stretch of time drawn now.
    PlotView::Range visible() const;
    // The axes' ranges used by the last drawing (fitted or fixed).
    PlotView::Axis drawnAxis(PlotView::AxisId id) const;
    // The reading nearest the cursor, if the cursor is over the plot.
    std::optional<std::size_t> cursorSample() const;
    // Where the samples go: the plot's area inside the axes' labels.
    QRectF plotArea() const;
    // How many times it has drawn, for tests and benchmarks.
    long long paints() const { return paints_; }
    const PlotColumns &columns() const { return columns_; }

    QSize sizeHint() const override { return {760, 360}; }

signals:
    // The cursor moved to another reading, or off the plot.
    void cursorMoved();
    // Zoomed or scrolled: the window shows the new stretch.
    void viewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    double newest() const { return buffer_.empty() ? 0 : buffer_.newest().t; }
    double oldest() const { return buffer_.empty() ? 0 : buffer_.oldest().t; }
    double timeAt(double x) const;
    void moveCursor(double x);

    const PlotBuffer &buffer_;
    PlotView &view_;
    std::array<bool, kPlotSeriesCount> shown_{};
    PlotView::Axis drawnCounts_, drawnDegrees_;
    std::optional<double>
        cursor_; // the time of the reading under it: indexes move as the ring turns
    std::optional<double> dragX_;
    long long paints_ = 0;
    PlotColumns columns_;
};
