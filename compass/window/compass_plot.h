#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <utility>
#include <vector>

struct ReadingStore;

// The retained compass picture: drawn from the reading store into an image in the user
// coordinate system (-500, -500) top-left to (500, 500) bottom-right, shown by repaints.
class CompassPlot {
public:
    explicit CompassPlot(QSize pixels = QSize(400, 400));

    // Makes the picture this many pixels; the next draw fills it.
    void resize(QSize pixels);
    // Device pixels to a screen pixel: the picture is drawn at the screen's resolution, its
    // lines and dots this many times as wide (rounded), so that at 2x it is as sharp as the
    // screen and at 1x what it always was. Takes effect at the next draw.
    void setPixelRatio(double ratio);
    double pixelRatio() const { return ratio_; }
    // A width in screen pixels as the picture's pixels.
    int pixels(int width) const;
    // Rebuilds the whole picture from the store. Returns the pixels that differ from the
    // picture before, so that only they need repainting (empty when nothing changed).
    QRect draw(const ReadingStore &store, float scale, bool showRaw);

    const QImage &image() const { return image_; }
    // User coordinates of a pixel position, and back.
    QPointF toUser(QPointF pixel) const;
    QPointF toPixel(QPointF user) const;

private:
    // The grid and the ring do not change from frame to frame: they are drawn once for a
    // picture size and disc style, and laid over each frame run by run.
    struct Overlay {
        QSize size;
        float radius = 0, gridOffset = 0;
        double degToRad = 0, ratio = 1;
        QRgb grid = 0, rim = 0, fill = 0;
        int generation = -1; // which build this is; -1: none yet
        struct Run {
            int index, length, colours; // first pixel, pixels, offset into colours
        };
        std::vector<Run> runs;
        std::vector<QRgb> colours;
    };
    // Which 16 x 16 tiles of a picture hold the vectors and dots of the frame drawn into it.
    // Everywhere else the picture is the background with its overlay laid over it, so a
    // rebuild clears only these tiles and the change is looked for only in them.
    struct Tiles {
        int generation = -1; // the overlay the picture holds; -1: unknown, clear it all
        std::vector<std::uint8_t> drawn;
    };

    void paint(const ReadingStore &store, float scale, bool showRaw, Tiles &tiles);
    const Overlay &overlay(const ReadingStore &store, bool solidDisc);

    QImage image_;
    // The picture before the last draw: the two images take turns, so the change can be
    // found without copying a frame.
    QImage previous_;
    Tiles tiles_, previousTiles_;
    Overlay overlays_[2]; // disc outlined (with a reading), disc filled (without)
    int overlayBuilds_ = 0;
    double ratio_ = 1;
};
