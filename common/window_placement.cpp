#include "window_placement.h"

#include <algorithm>

QPoint placeWithin(const QRect &wanted, const QRect &available) {
    if (available.isEmpty())
        return wanted.topLeft();
    const int x =
        std::max(std::min(wanted.left(), available.left() + available.width() - wanted.width()),
                 available.left());
    const int y =
        std::max(std::min(wanted.top(), available.top() + available.height() - wanted.height()),
                 available.top());
    return QPoint(x, y);
}
