#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

// Where the program's windows go on one screen, as rectangles only (outer rectangles, frames
// included): the main window, the compass window at the main window's bottom-left, and any
// number of added windows (Steering, Calibration, the log, ...) around them, so that no
// window covers another and every one lies within the screen's available area.
//
// The main window stays where it is while the compass window fits below it; where it does
// not, the main window moves up and to the left just as far as it must. Added windows go
// into the room left free, beside the main window or the compass window first; where they
// do not all fit, the main window and the compass window move to the top-left corner of the
// screen, which leaves the most room in one piece; where they still do not fit, an added
// window is made smaller (not below its minimum), and only where even that fails does it
// cover the compass window, never the main window.
namespace arrange {

struct AddedWindow {
    QSize size;    // the outer size it would like
    QSize minimum; // the smallest outer size it can take
    // Where it is now, if it may stay there: it does, unless it covers the main or the
    // compass window, another window that stays, or lies off the screen.
    std::optional<QRect> current;
};

struct Desk {
    QRect available;              // the screen without its panels
    QRect main;                   // the main window now
    std::optional<QSize> compass; // the compass window's size, when it is shown
    std::vector<AddedWindow> added;
};

struct Arrangement {
    QRect main;
    std::optional<QRect> compass;
    std::vector<QRect> added; // in the order of Desk::added
};

Arrangement arrange(const Desk &desk);

// The parts of `area` that none of `taken` covers, as the largest rectangles that fit in
// them (they may overlap one another).
std::vector<QRect> freeRects(const QRect &area, const std::vector<QRect> &taken);

} // namespace arrange
