#pragma once

#include <QPoint>
#include <QRect>

// Where a window goes whose outer rectangle (frame included) would be `wanted`, so that it
// lies within `available` (a screen's area without panels): moved up and left just as far as
// it must. A window larger than the area keeps its top or left edge at the area's, so that
// its title bar stays reachable. Returns the outer top-left corner.
QPoint placeWithin(const QRect &wanted, const QRect &available);
