#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window goes whose outer rectangle (frame included) would be `wanted`, so that it
// lies within `available` (a screen's area without panels): moved up and left just as far as
// it must. A window larger than the area keeps its top or left edge at the area's, so that
// its title bar stays reachable. Returns the outer top-left corner.
QPoint placeWithin(const QRect &wanted, const QRect &available);

// Where a window of outer size `size` goes beside the window whose outer rectangle is
// `main`, within `available`: directly below it, its left edges lined up, where that fits
// (moved left as far as it must); where it does not, the first of right of it, left of it
// and above it (top or left edges lined up, moved within the area) that covers nothing of
// it; where none does, the place within the area that covers least of it. Returns the
// outer top-left corner.
QPoint placeBeside(const QRect &main, const QSize &size, const QRect &available);
