#include "compass_plot.h"

#include "angle_format.h"
#include "reading_store.h"

#include <QPainter>
#include <cmath>
#include <cstring>

namespace {

// The window's face colour, shown outside the disc.
constexpr QRgb kBackground = qRgb(240, 240, 240);

constexpr double kUserMin = -500;
constexpr double kUserSpan = 1000;

// cos(270 degrees) is not quite 0; without this the up spoke would fall one column left of
// the down spoke. Qt rasterises in 1/64 pixel anyway.
QPointF snapped(QPointF p) {
    return QPointF(std::round(p.x() * 64) / 64, std::round(p.y() * 64) / 64);
}

bool isFinite(QPointF p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A round dot of a given width as pixel spans. Qt's aliased ellipses of a few pixels come
// out lopsided, so the dot is every pixel whose centre lies within half the width. A thin
// line through the point lands in the pixel the point falls in: an odd dot is centred on
// that pixel, an even one on its top-left corner.
class DotStamp {
public:
    explicit DotStamp(int width) : reach_(width + 1) {
        const double r = width / 2.0;
        const double c = width % 2 ? 0.5 : 0.0; // the centre, within the point's pixel
        for (int y = int(std::floor(c - r)); y <= int(std::ceil(c + r)); ++y) {
            const double dy = y + 0.5 - c;
            if (dy * dy > r * r)
                continue;
            const double half = std::sqrt(r * r - dy * dy);
            const int left = int(std::ceil(c - half - 0.5));
            const int right = int(std::floor(c + half - 0.5));
            if (left <= right)
                spans_.push_back({y, left, right});
        }
    }

    // Calls fill(y, left, right) for each span of the dot at a pixel position, clipped to
    // an image of the given size.
    template <typename Fill> void forEachSpan(QPointF at, QSize bounds, Fill fill) const {
        // Far off the picture (or not a number): nothing to fill, and no index to overflow.
        if (!(at.x() > -reach_ && at.y() > -reach_ && at.x() < bounds.width() + reach_ &&
              at.y() < bounds.height() + reach_))
            return;
        const int px = int(std::floor(at.x())), py = int(std::floor(at.y()));
        for (const Span &span : spans_) {
            const int y = py + span.dy;
            const int left = std::max(0, px + span.left);
            const int right = std::min(bounds.width() - 1, px + span.right);
            if (y >= 0 && y < bounds.height() && left <= right)
                fill(y, left, right);
        }
    }

    // Writes the dot straight into the pixels: the history has up to 720 dots a frame, too
    // many for a painter call each. No painter may be active on the image.
    void stamp(QImage &image, QPointF at, QRgb colour) const {
        forEachSpan(at, image.size(), [&](int y, int left, int right) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            std::fill(row + left, row + right + 1, colour);
        });
    }

private:
    struct Span {
        int dy, left, right;
    };
    std::vector<Span> spans_;
    int reach_;
};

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
        if (!isFinite(a) || !isFinite(b))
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
    void dot(QPointF at, QRgb colour) {
        DotStamp(width_).forEachSpan(at, plot_.image().size(), [&](int y, int left, int right) {
            painter_.fillRect(QRect(left, y, right - left + 1, 1), QColor(colour));
        });
    }

    QPainter &painter_;
    const CompassPlot &plot_;
    int width_ = 1;
    bool solid_ = true;
};

void drawDots(QImage &image, const CompassPlot &plot, int width, const ReadingStore::Table &xs,
              const ReadingStore::Table &ys, const ReadingStore::Table &counts, float scale,
              QRgb colour) {
    const DotStamp stamp(width);
    for (int i = 0; i < ReadingStore::kDegrees; ++i) {
        if (counts[i] <= 0)
            continue;
        stamp.stamp(image, snapped(plot.toPixel(QPointF(scale * xs[i], scale * -ys[i]))), colour);
    }
}

// The bounding box of the pixels in which two pictures of the same size differ.
QRect changedRect(const QImage &before, const QImage &after) {
    if (before.size() != after.size())
        return after.rect();
    const int width = after.width();
    const auto rowBytes = static_cast<std::size_t>(width) * sizeof(QRgb);
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < after.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        if (std::memcmp(a, b, rowBytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x0 = 0;
        while (a[x0] == b[x0])
            ++x0;
        int x1 = width - 1;
        while (a[x1] == b[x1])
            --x1;
        left = std::min(left, x0);
        right = std::max(right, x1);
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

CompassPlot::CompassPlot(QSize pixels) {
    resize(pixels);
}

void CompassPlot::resize(QSize pixels) {
    image_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(kBackground);
    previous_ = QImage();
}

QRect CompassPlot::draw(const ReadingStore &store, float scale, bool showRaw) {
    std::swap(image_, previous_);
    if (image_.size() != previous_.size())
        image_ = QImage(previous_.size(), QImage::Format_RGB32);
    image_.fill(kBackground);
    paint(store, scale, showRaw);
    return changedRect(previous_, image_);
}

void CompassPlot::paint(const ReadingStore &store, float scale, bool showRaw) {
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        PlotPen pen(painter, *this);
        pen.setWidth(1);
        if (store.haveReading) {
            pen.line({0, 0}, {scale * store.adjX, -scale * store.adjY}, store.colAdj);
            if (showRaw)
                pen.line({0, 0}, {scale * store.rawX, -scale * store.rawY}, store.colRaw);
        }
    }

    drawDots(image_, *this, 4, store.dotX, store.dotY, store.dotCount, scale, store.colAdj);
    if (showRaw)
        drawDots(image_, *this, 3, store.rawDotX, store.rawDotY, store.rawDotCount, scale,
                 store.colRaw);

    // With a reading the disc is an outline only, so the history shows through; without
    // one the fill is still solid and the white disc covers spokes and dots.
    auto *pixels = reinterpret_cast<QRgb *>(image_.bits());
    for (const auto &[index, colour] : overlay(store, !store.haveReading).pixels)
        pixels[index] = colour;
}

const CompassPlot::Overlay &CompassPlot::overlay(const ReadingStore &store, bool solidDisc) {
    Overlay &o = overlays_[solidDisc ? 1 : 0];
    if (o.built && o.size == image_.size() && o.radius == store.dispRadius &&
        o.gridOffset == store.gridOffset && o.degToRad == store.degToRad &&
        o.grid == store.colGrid && o.rim == store.colRim && o.fill == store.colFill)
        return o;

    o = Overlay{image_.size(),
                store.dispRadius,
                store.gridOffset,
                store.degToRad,
                store.colGrid,
                store.colRim,
                store.colFill,
                true,
                {}};
    // Drawn as on the picture itself, onto a transparent layer whose painted pixels are
    // then kept: aliased opaque drawing gives the same pixels on either.
    QImage layer(image_.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, false);
        PlotPen pen(painter, *this);
        pen.setWidth(1);
        pen.setFillSolid(solidDisc);
        const double r = store.dispRadius;
        for (int k = 0; k < 4; ++k) {
            float a = 90.0f * k + store.gridOffset;
            WrapDegrees(a);
            const double theta = a * store.degToRad;
            pen.line({0, 0}, {0.95 * r * std::cos(theta), 0.95 * r * std::sin(theta)},
                     store.colGrid);

            float b = 90.0f * k + 45 + store.gridOffset;
            WrapDegrees(b);
            const double phi = b * store.degToRad;
            pen.line({0.6 * r * std::cos(phi), 0.6 * r * std::sin(phi)},
                     {0.95 * r * std::cos(phi), 0.95 * r * std::sin(phi)}, store.colGrid);
        }
        pen.circle({0, 0}, r, store.colRim, store.colFill);
    }
    const auto *painted = reinterpret_cast<const QRgb *>(layer.constBits());
    const int count = layer.width() * layer.height();
    for (int i = 0; i < count; ++i)
        if (qAlpha(painted[i]) == 255)
            o.pixels.emplace_back(i, painted[i]);
    return o;
}

QPointF CompassPlot::toUser(QPointF pixel) const {
    return QPointF(kUserMin + pixel.x() * kUserSpan / image_.width(),
                   kUserMin + pixel.y() * kUserSpan / image_.height());
}

QPointF CompassPlot::toPixel(QPointF user) const {
    return QPointF((user.x() - kUserMin) * image_.width() / kUserSpan,
                   (user.y() - kUserMin) * image_.height() / kUserSpan);
}
