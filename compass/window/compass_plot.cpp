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

// The tiles in which a frame draws its vectors and dots.
constexpr int kTile = 16;

class TileMarks {
public:
    TileMarks(std::vector<std::uint8_t> &drawn, QSize size)
        : drawn_(drawn), size_(size), columns_((size.width() + kTile - 1) / kTile) {
        drawn_.assign(static_cast<std::size_t>(columns_) * ((size.height() + kTile - 1) / kTile),
                      0);
    }

    // Pixels left to right of row y, inside the picture.
    void span(int y, int left, int right) {
        std::uint8_t *row = &drawn_[static_cast<std::size_t>(y / kTile) * columns_];
        for (int c = left / kTile; c <= right / kTile; ++c)
            row[c] = 1;
    }

    // Every pixel within reach of the segment a-b (pixel positions).
    void segment(QPointF a, QPointF b, double reach) {
        // Only the part over the picture: a vector may end far outside it.
        if (!clip(a, b, reach))
            return;
        // Boxes round points at most kStep apart cover the segment's neighbourhood when each
        // reaches half a step further.
        constexpr double kStep = 4;
        const QPointF d = b - a;
        const int steps = std::max(1, int(std::ceil(std::hypot(d.x(), d.y()) / kStep)));
        const double r = reach + kStep / 2;
        for (int i = 0; i <= steps; ++i) {
            const QPointF p = a + d * (double(i) / steps);
            box(p.x() - r, p.y() - r, p.x() + r, p.y() + r);
        }
    }

private:
    void box(double x0, double y0, double x1, double y1) {
        const int left = std::max(0, int(std::floor(x0)));
        const int right = std::min(size_.width() - 1, int(std::ceil(x1)));
        const int top = std::max(0, int(std::floor(y0)));
        const int bottom = std::min(size_.height() - 1, int(std::ceil(y1)));
        for (int y = top / kTile * kTile; y <= bottom && left <= right; y += kTile)
            span(y, left, right);
    }

    // Cuts a-b to the picture widened by reach (Liang and Barsky); false when nothing is left.
    bool clip(QPointF &a, QPointF &b, double reach) const {
        const double x0 = -reach, y0 = -reach;
        const double x1 = size_.width() + reach, y1 = size_.height() + reach;
        const QPointF d = b - a;
        double t0 = 0, t1 = 1;
        const auto edge = [&](double p, double q) {
            if (p == 0)
                return q >= 0;
            const double t = q / p;
            if (p < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!edge(-d.x(), a.x() - x0) || !edge(d.x(), x1 - a.x()) || !edge(-d.y(), a.y() - y0) ||
            !edge(d.y(), y1 - a.y()))
            return false;
        const QPointF from = a + d * t0, to = a + d * t1;
        a = from;
        b = to;
        return true;
    }

    std::vector<std::uint8_t> &drawn_;
    QSize size_;
    int columns_;
};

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
    void stamp(QRgb *pixels, QSize size, QPointF at, QRgb colour, TileMarks &marks) const {
        forEachSpan(at, size, [&](int y, int left, int right) {
            QRgb *row = pixels + static_cast<std::size_t>(y) * size.width();
            std::fill(row + left, row + right + 1, colour);
            marks.span(y, left, right);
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
    // marks: where the tiles drawn in are noted (none for the overlay).
    PlotPen(QPainter &painter, const CompassPlot &plot, TileMarks *marks = nullptr)
        : painter_(painter), plot_(plot), marks_(marks) {}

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
        if (marks_)
            marks_->segment(a, b, width_ + 2);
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
            if (marks_)
                marks_->span(y, left, right);
        });
    }

    QPainter &painter_;
    const CompassPlot &plot_;
    TileMarks *marks_;
    int width_ = 1;
    bool solid_ = true;
};

void drawDots(QRgb *pixels, QSize size, const CompassPlot &plot, int width,
              const ReadingStore::Table &xs, const ReadingStore::Table &ys,
              const ReadingStore::Table &counts, float scale, QRgb colour, TileMarks &marks) {
    const DotStamp stamp(width);
    for (int i = 0; i < ReadingStore::kDegrees; ++i) {
        if (counts[i] <= 0)
            continue;
        stamp.stamp(pixels, size, snapped(plot.toPixel(QPointF(scale * xs[i], scale * -ys[i]))),
                    colour, marks);
    }
}

// Every pixel of the tiles a frame drew in back to the background.
void clearTiles(QRgb *pixels, QSize size, const std::vector<std::uint8_t> &drawn) {
    const int columns = (size.width() + kTile - 1) / kTile;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        if (!drawn[i])
            continue;
        const int x = int(i % columns) * kTile, y0 = int(i / columns) * kTile;
        const int n = std::min(kTile, size.width() - x);
        for (int y = y0; y < std::min(y0 + kTile, size.height()); ++y) {
            QRgb *row = pixels + static_cast<std::size_t>(y) * size.width() + x;
            std::fill(row, row + n, kBackground);
        }
    }
}

// The bounding box of the pixels in which two pictures differ, looked for only in the tiles
// either of them drew in: elsewhere both are background and overlay alike.
QRect changedInTiles(const QImage &before, const QImage &after,
                     const std::vector<std::uint8_t> &drawnBefore,
                     const std::vector<std::uint8_t> &drawnAfter) {
    const QSize size = after.size();
    const int columns = (size.width() + kTile - 1) / kTile;
    const auto *a = reinterpret_cast<const QRgb *>(before.constBits());
    const auto *b = reinterpret_cast<const QRgb *>(after.constBits());
    int top = size.height(), bottom = -1, left = size.width(), right = -1;
    for (std::size_t i = 0; i < drawnAfter.size(); ++i) {
        if (!drawnAfter[i] && !drawnBefore[i])
            continue;
        const int x = int(i % columns) * kTile, y0 = int(i / columns) * kTile;
        const int n = std::min(kTile, size.width() - x);
        for (int y = y0; y < std::min(y0 + kTile, size.height()); ++y) {
            const std::size_t at = static_cast<std::size_t>(y) * size.width() + x;
            if (std::memcmp(a + at, b + at, n * sizeof(QRgb)) == 0)
                continue;
            int x0 = 0, x1 = n - 1;
            while (a[at + x0] == b[at + x0])
                ++x0;
            while (a[at + x1] == b[at + x1])
                --x1;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            left = std::min(left, x + x0);
            right = std::max(right, x + x1);
        }
    }
    if (bottom < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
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

void CompassPlot::setPixelRatio(double ratio) {
    ratio_ = std::isfinite(ratio) && ratio > 0 ? ratio : 1;
}

int CompassPlot::pixels(int width) const {
    return std::max(1, int(std::lround(width * ratio_)));
}

void CompassPlot::resize(QSize pixels) {
    image_ = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image_.fill(kBackground);
    previous_ = QImage();
    tiles_ = Tiles();
    previousTiles_ = Tiles();
}

QRect CompassPlot::draw(const ReadingStore &store, float scale, bool showRaw) {
    std::swap(image_, previous_);
    std::swap(tiles_, previousTiles_);
    if (image_.size() != previous_.size()) {
        image_ = QImage(previous_.size(), QImage::Format_RGB32);
        tiles_ = Tiles();
    }
    // Cleared as a whole the first time and when the disc changes style; otherwise only
    // where this picture's last frame drew its vectors and dots.
    const int generation = overlay(store, !store.haveReading).generation;
    if (tiles_.generation != generation)
        image_.fill(kBackground);
    else
        clearTiles(reinterpret_cast<QRgb *>(image_.bits()), image_.size(), tiles_.drawn);
    paint(store, scale, showRaw, tiles_);
    tiles_.generation = generation;
    if (previousTiles_.generation != generation || previous_.size() != image_.size())
        return changedRect(previous_, image_);
    return changedInTiles(previous_, image_, previousTiles_.drawn, tiles_.drawn);
}

void CompassPlot::paint(const ReadingStore &store, float scale, bool showRaw, Tiles &tiles) {
    TileMarks marks(tiles.drawn, image_.size());
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, false);
        PlotPen pen(painter, *this, &marks);
        pen.setWidth(pixels(1));
        if (store.haveReading) {
            pen.line({0, 0}, {scale * store.adjX, -scale * store.adjY}, store.colAdj);
            if (showRaw)
                pen.line({0, 0}, {scale * store.rawX, -scale * store.rawY}, store.colRaw);
        }
    }

    auto *pixels = reinterpret_cast<QRgb *>(image_.bits());
    const QSize size = image_.size();
    drawDots(pixels, size, *this, this->pixels(4), store.dotX, store.dotY, store.dotCount, scale,
             store.colAdj, marks);
    if (showRaw)
        drawDots(pixels, size, *this, this->pixels(3), store.rawDotX, store.rawDotY,
                 store.rawDotCount, scale, store.colRaw, marks);

    // With a reading the disc is an outline only, so the history shows through; without
    // one the fill is still solid and the white disc covers spokes and dots.
    const Overlay &o = overlay(store, !store.haveReading);
    for (const Overlay::Run &run : o.runs)
        std::memcpy(pixels + run.index, o.colours.data() + run.colours,
                    static_cast<std::size_t>(run.length) * sizeof(QRgb));
}

const CompassPlot::Overlay &CompassPlot::overlay(const ReadingStore &store, bool solidDisc) {
    Overlay &o = overlays_[solidDisc ? 1 : 0];
    if (o.generation >= 0 && o.size == image_.size() && o.ratio == ratio_ &&
        o.radius == store.dispRadius && o.gridOffset == store.gridOffset &&
        o.degToRad == store.degToRad && o.grid == store.colGrid && o.rim == store.colRim &&
        o.fill == store.colFill)
        return o;

    o = Overlay{image_.size(),
                store.dispRadius,
                store.gridOffset,
                store.degToRad,
                ratio_,
                store.colGrid,
                store.colRim,
                store.colFill,
                overlayBuilds_++,
                {},
                {}};
    // Drawn as on the picture itself, onto a transparent layer whose painted pixels are
    // then kept: aliased opaque drawing gives the same pixels on either.
    QImage layer(image_.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing, false);
        PlotPen pen(painter, *this);
        pen.setWidth(pixels(1));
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
    for (int i = 0; i < count; ++i) {
        if (qAlpha(painted[i]) != 255)
            continue;
        if (o.runs.empty() || o.runs.back().index + o.runs.back().length != i)
            o.runs.push_back({i, 0, int(o.colours.size())});
        ++o.runs.back().length;
        o.colours.push_back(painted[i]);
    }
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
