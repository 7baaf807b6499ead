#include "compass_plot.h"

#include "angle_format.h"
#include "reading_store.h"

#include <QPainter>
#include <cmath>

namespace {

// The window's face colour, shown outside the disc.
constexpr QRgb kBackground = qRgb(240, 240, 240);

constexpr double kUserMin = -500;
constexpr double kUserSpan = 1000;

// A pen on the picture in the plot's terms: a colour, a width in pixels, and whether a
// circle is filled. Lines map their user-coordinate ends onto pixels.
class PlotPen {
public:
    PlotPen(QPainter &painter, const CompassPlot &plot) : painter_(painter), plot_(plot) {}

    void setWidth(int pixels) { width_ = pixels; }
    void setFillSolid(bool solid) { solid_ = solid; }

    // A line whose ends coincide is a round dot as wide as the pen.
    void line(QPointF from, QPointF to, QRgb colour) {
        const QPointF a = snapped(plot_.toPixel(from));
        const QPointF b = snapped(plot_.toPixel(to));
        if (!finite(a) || !finite(b))
            return;
        if (a == b) {
            dot(a, colour);
            return;
        }
        painter_.setPen(QPen(QColor(colour), width_, Qt::SolidLine, Qt::RoundCap));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawLine(a, b);
    }

    void circle(QPointF centre, double radius, QRgb rim, QRgb fill) {
        const QPointF c = plot_.toPixel(centre);
        const QPointF corner = plot_.toPixel(centre + QPointF(radius, radius));
        painter_.setPen(QPen(QColor(rim), width_));
        painter_.setBrush(solid_ ? QBrush(QColor(fill)) : QBrush(Qt::NoBrush));
        painter_.drawEllipse(c, corner.x() - c.x(), corner.y() - c.y());
    }

private:
    // cos(270 degrees) is not quite 0; without this the up spoke would fall one column left
    // of the down spoke. Qt rasterises in 1/64 pixel anyway.
    static QPointF snapped(QPointF p) {
        return QPointF(std::round(p.x() * 64) / 64, std::round(p.y() * 64) / 64);
    }

    // Qt's aliased ellipses of a few pixels come out lopsided; the dot is filled span by
    // span instead, with every pixel whose centre lies within half the width. A thin line
    // through the point lands in the pixel the point falls in: an odd dot is centred on that
    // pixel, an even one on its top-left corner.
    void dot(QPointF at, QRgb colour) {
        // Far off the picture: nothing to fill, and no pixel index that could overflow.
        const QRectF area = QRectF(QPointF(0, 0), plot_.image().size());
        if (!area.adjusted(-width_, -width_, width_, width_).contains(at))
            return;
        const double centring = width_ % 2 ? 0.5 : 0.0;
        const double cx = std::floor(at.x()) + centring, cy = std::floor(at.y()) + centring;
        const double r = width_ / 2.0;
        for (int y = int(std::floor(cy - r)); y <= int(std::ceil(cy + r)); ++y) {
            const double dy = y + 0.5 - cy;
            if (dy * dy > r * r)
                continue;
            const double half = std::sqrt(r * r - dy * dy);
            const int left = int(std::ceil(cx - half - 0.5));
            const int right = int(std::floor(cx + half - 0.5));
            if (left <= right)
                painter_.fillRect(QRect(left, y, right - left + 1, 1), QColor(colour));
        }
    }

    static bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

    QPainter &painter_;
    const CompassPlot &plot_;
    int width_ = 1;
    bool solid_ = true;
};

void drawDots(PlotPen &pen, const ReadingStore::Table &xs, const ReadingStore::Table &ys,
              const ReadingStore::Table &counts, float scale, QRgb colour) {
    for (int i = 0; i < ReadingStore::kDegrees; ++i) {
        if (counts[i] <= 0)
            continue;
        const QPointF dot(scale * xs[i], scale * -ys[i]);
        pen.line(dot, dot, colour);
    }
}

} // namespace

CompassPlot::CompassPlot(QSize pixels) {
    resize(pixels);
}

void CompassPlot::resize(QSize pixels) {
    image_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(kBackground);
}

void CompassPlot::draw(const ReadingStore &store, float scale, bool showRaw) {
    image_.fill(kBackground);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::Antialiasing, false);
    PlotPen pen(painter, *this);
    pen.setFillSolid(true);
    pen.setWidth(1);

    if (store.haveReading) {
        // With a reading the disc is an outline only, so the history shows through.
        pen.setFillSolid(false);
        pen.line({0, 0}, {scale * store.adjX, -scale * store.adjY}, store.colAdj);
        if (showRaw)
            pen.line({0, 0}, {scale * store.rawX, -scale * store.rawY}, store.colRaw);
    }

    pen.setWidth(4);
    drawDots(pen, store.dotX, store.dotY, store.dotCount, scale, store.colAdj);
    if (showRaw) {
        pen.setWidth(3);
        drawDots(pen, store.rawDotX, store.rawDotY, store.rawDotCount, scale, store.colRaw);
    }

    pen.setWidth(1);
    const double r = store.dispRadius;
    for (int k = 0; k < 4; ++k) {
        float a = 90.0f * k + store.gridOffset;
        WrapDegrees(a);
        const double theta = a * store.degToRad;
        pen.line({0, 0}, {0.95 * r * std::cos(theta), 0.95 * r * std::sin(theta)}, store.colGrid);

        float b = 90.0f * k + 45 + store.gridOffset;
        WrapDegrees(b);
        const double phi = b * store.degToRad;
        pen.line({0.6 * r * std::cos(phi), 0.6 * r * std::sin(phi)},
                 {0.95 * r * std::cos(phi), 0.95 * r * std::sin(phi)}, store.colGrid);
    }

    // Without a reading the fill is still solid: the white disc covers spokes and dots.
    pen.circle({0, 0}, r, store.colRim, store.colFill);
}

QPointF CompassPlot::toUser(QPointF pixel) const {
    return QPointF(kUserMin + pixel.x() * kUserSpan / image_.width(),
                   kUserMin + pixel.y() * kUserSpan / image_.height());
}

QPointF CompassPlot::toPixel(QPointF user) const {
    return QPointF((user.x() - kUserMin) * image_.width() / kUserSpan,
                   (user.y() - kUserMin) * image_.height() / kUserSpan);
}
