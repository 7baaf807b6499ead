/*
 * Gathers the screen's free area, the main window, the compass and the open added windows into an
 * arrange::Desk, lets arrange::arrange work out the places, and moves the windows there. The three
 * public ways in differ only in what they pass to apply(): whether open windows keep their places,
 * whether the compass gets room, and which window is new. Sizes are outer ones, frame included,
 * until moveTo() takes the frame off again.
 */
#include "window_arranger.h"

#include "form_compass.h"
#include "window_arrangement.h"

#include <QScreen>
#include <QWidget>
#include <vector>

namespace {

// QRect's right() and bottom() lie one pixel inside the true edge, but on both rectangles, so the
// differences come out right: a frame from 100, 808 wide, round a client from 104, 800 wide, gives
// 907 - 903 = 4 on the right.
QMargins marginsOf(const QWidget &window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

// Equal rectangles mean there is no frame to measure, or none known yet, and the margins would all
// be zero.
bool framed(const QWidget &window) {
    return window.isVisible() && window.frameGeometry() != window.geometry();
}

QSize grownBy(const QSize &size, const QMargins &m) {
    return {size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom()};
}

} // namespace

WindowArranger::WindowArranger(QWidget &main, FormCompass &compass, QObject *parent)
    : QObject(parent), main_(main), compass_(compass) {}

void WindowArranger::addWindow(QWidget *window) {
    if (window && !windows_.contains(window))
        windows_.append(window);
}

// With keepOpen false no window reports a current place, so all of them are laid out afresh.
void WindowArranger::arrangeAll() {
    apply(false, compass_.isVisible(), nullptr);
}

// Keeps room for the compass even while it is still hidden.
void WindowArranger::placeForRun() {
    apply(true, true, nullptr);
}

// The window must be registered first, as apply() looks only at windows_. It may still be hidden:
// it is placed, not shown.
void WindowArranger::placeNew(QWidget *window) {
    addWindow(window);
    apply(true, compass_.isVisible(), window);
}

QMargins WindowArranger::frameOf(const QWidget *window) const {
    if (window && framed(*window))
        return marginsOf(*window);
    // One window manager frames every window alike.
    if (framed(main_))
        return marginsOf(main_);
    // With no frame to go by yet, outer and client sizes count as equal.
    return {};
}

QSize WindowArranger::outerSize(QWidget *window) const {
    if (window == &compass_)
        return compass_.outerSize();
    if (framed(*window))
        return window->frameGeometry().size();
    // Not shown yet: the size it will be shown at.
    const QSize client = window->testAttribute(Qt::WA_Resized) || window->isVisible()
                             ? window->size()
                             : window->sizeHint();
    return grownBy(client, frameOf(window));
}

void WindowArranger::moveTo(QWidget *window, const QRect &outer) {
    const QMargins frame = frameOf(window);
    const QSize client(outer.width() - frame.left() - frame.right(),
                       outer.height() - frame.top() - frame.bottom());
    // A window never resized explicitly is fitted to its size hint by Qt when first shown, so
    // resize() is called even if the size already matches.
    if (client != window->size() || !window->testAttribute(Qt::WA_Resized))
        window->resize(client);
    // A top-level window's position is its frame's.
    window->move(outer.topLeft());
}

void WindowArranger::apply(bool keepOpen, bool withCompass, QWidget *newcomer) {
    arrange::Desk desk;
    desk.available = main_.screen() ? main_.screen()->availableGeometry() : QRect();
    desk.main = main_.frameGeometry();
    if (withCompass)
        desk.compass = compass_.outerSize();
    std::vector<QWidget *> order;
    for (const QPointer<QWidget> &window : windows_) {
        if (!window || (!window->isVisible() && window != newcomer))
            continue;
        arrange::AddedWindow added;
        added.size = outerSize(window);
        const QSize smallest = window->minimumSizeHint().isValid()
                                   ? window->minimumSizeHint().expandedTo(window->minimumSize())
                                   : window->minimumSize();
        // Capped at the present size, so that the minimum never exceeds the size asked for.
        added.minimum = grownBy(smallest, frameOf(window)).boundedTo(added.size);
        if (keepOpen && window != newcomer)
            added.current = window->frameGeometry();
        // desk.added and order grow together; the index is all that ties a returned place to its
        // window.
        desk.added.push_back(added);
        order.push_back(window);
    }
    const arrange::Arrangement placed = arrange::arrange(desk);
    if (placed.main != desk.main)
        main_.move(placed.main.topLeft());
    if (placed.compass)
        compass_.move(placed.compass->topLeft());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A hidden newcomer goes through moveTo() even if its place matches, since its size must
        // be fixed before it is shown.
        if (order[i]->isVisible() && order[i]->frameGeometry() == placed.added[i])
            continue;
        moveTo(order[i], placed.added[i]);
    }
}
