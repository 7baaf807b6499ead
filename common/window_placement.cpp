/*
 * Works out window positions by rectangle arithmetic alone, without touching a window. placeBeside
 * proposes corners around the main window, has placeWithin bring each into the area and only then
 * measures the overlap with coveredArea, since moving a window inside can push it back over the
 * main one. An empty area means no limits are known, and the wanted place is returned unchanged.
 */
#include "window_placement.h"

#include <algorithm>
#include <vector>

QPoint placeWithin(const QRect &wanted, const QRect &available) {
    if (available.isEmpty())
        return wanted.topLeft();
    // The outer max wins when the window is too wide. In an area 800 wide from 0, a window of 300
    // wanted at 600 goes to 500; one of 900 would go to -100 and is raised to 0.
    const int x =
        std::max(std::min(wanted.left(), available.left() + available.width() - wanted.width()),
                 available.left());
    const int y =
        std::max(std::min(wanted.top(), available.top() + available.height() - wanted.height()),
                 available.top());
    return QPoint(x, y);
}

namespace {

long long coveredArea(const QRect &a, const QRect &b) {
    const QRect both = a.intersected(b);
    return both.isEmpty() ? 0 : static_cast<long long>(both.width()) * both.height();
}

} // namespace

QPoint placeBeside(const QRect &main, const QSize &size, const QRect &available) {
    // QRect's bottom() is the last row inside the rectangle, so the first free one is a pixel
    // further; right() works alike.
    const QPoint below(main.left(), main.bottom() + 1);
    if (available.isEmpty())
        return below;
    // In order of preference; the first that covers nothing of the main window wins.
    const QPoint sides[] = {below, QPoint(main.right() + 1, main.top()),
                            QPoint(main.left() - size.width(), main.top()),
                            QPoint(main.left(), main.top() - size.height())};
    for (const QPoint &side : sides) {
        const QPoint at = placeWithin(QRect(side, size), available);
        if (coveredArea(QRect(at, size), main) == 0)
            return at;
    }
    // Nothing clears it: try the edges of the area and of the main window in both directions
    // and keep the place that covers least (the earlier one of equals).
    const int right = available.left() + available.width() - size.width();
    const int bottom = available.top() + available.height() - size.height();
    const std::vector<int> xs = {main.left(), main.right() + 1, main.left() - size.width(),
                                 available.left(), right};
    const std::vector<int> ys = {main.bottom() + 1, main.top(), main.top() - size.height(),
                                 available.top(), bottom};
    QPoint best = placeWithin(QRect(below, size), available);
    long long least = coveredArea(QRect(best, size), main);
    // Example: main 600x400 at (100,100), area 800x600 from (0,0), size 300x300. Directly below is
    // moved up to (100,300) and covers 60000; (700,500) is moved to (500,300), covers 40000 and
    // stays the best.
    for (const int y : ys) {
        for (const int x : xs) {
            const QPoint at = placeWithin(QRect(QPoint(x, y), size), available);
            const long long covered = coveredArea(QRect(at, size), main);
            if (covered < least) {
                least = covered;
                best = at;
            }
        }
    }
    return best;
}
