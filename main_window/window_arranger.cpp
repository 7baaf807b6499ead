#include "window_arranger.h"

#include "form_compass.h"
#include "window_arrangement.h"
#include "window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace {

QMargins marginsOf(const QWidget &window) {
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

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
    if (!window || windows_.contains(window))
        return;
    windows_.append(window);
    // A window closed for good (the Ports list) leaves nothing behind.
    connect(window, &QObject::destroyed, this, [this, window] {
        placed_.remove(window);
        windows_.removeIf([window](const QPointer<QWidget> &w) { return !w || w == window; });
    });
}

void WindowArranger::arrangeAll() {
    keptFromLastRun_.clear(); // the operator asked for the arrangement
    apply(false, compass_.isVisible(), nullptr);
}

void WindowArranger::placeForRun() {
    apply(true, true, nullptr);
}

void WindowArranger::placeNew(QWidget *window) {
    addWindow(window);
    const auto memory = remembered_.constFind(window->objectName());
    if (memory == remembered_.cend()) {
        apply(true, compass_.isVisible(), window);
        return;
    }
    // Where it was last time, brought onto today's screen; moved only if in the way.
    window->resize(memory->size());
    const QRect outer(memory->topLeft(), outerSize(window));
    window->move(placeWithin(outer, screenFor(outer)));
    placed_[window] = QRect(window->pos(), outer.size());
    keptFromLastRun_.insert(window->objectName());
    apply(true, compass_.isVisible(), nullptr, window);
    if (placed_.value(window) != QRect(window->pos(), outer.size()))
        keptFromLastRun_.remove(window->objectName());
}

QRect WindowArranger::screenFor(const QRect &outer) const {
    const QScreen *screen = QGuiApplication::screenAt(outer.center());
    if (!screen)
        screen = main_.screen() ? main_.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void WindowArranger::rememberPlace(const QString &name, const QRect &place) {
    if (name != main_.objectName()) {
        remembered_.insert(name, place);
        return;
    }
    main_.resize(place.size());
    const QRect outer(place.topLeft(), outerSize(&main_));
    main_.move(placeWithin(outer, screenFor(outer)));
}

std::vector<std::pair<QString, QRect>> WindowArranger::placesToKeep() const {
    std::vector<std::pair<QString, QRect>> places;
    places.emplace_back(main_.objectName(), QRect(main_.pos(), main_.size()));
    for (const QPointer<QWidget> &window : windows_) {
        if (!window || window->objectName().isEmpty())
            continue;
        const bool moved =
            placed_.contains(window) && window->frameGeometry() != placed_.value(window);
        if (moved || keptFromLastRun_.contains(window->objectName()))
            places.emplace_back(window->objectName(), QRect(window->pos(), window->size()));
    }
    // Remembered and not opened in this run: kept for the next.
    for (auto it = remembered_.cbegin(); it != remembered_.cend(); ++it) {
        const bool opened =
            std::any_of(windows_.cbegin(), windows_.cend(), [&](const QPointer<QWidget> &w) {
                return w && w->objectName() == it.key();
            });
        if (!opened)
            places.emplace_back(it.key(), it.value());
    }
    return places;
}

QMargins WindowArranger::frameOf(const QWidget *window) const {
    if (window && framed(*window))
        return marginsOf(*window);
    // One window manager frames every window alike.
    if (framed(main_))
        return marginsOf(main_);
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
    if (client != window->size() || !window->testAttribute(Qt::WA_Resized))
        window->resize(client);
    // A top-level window's position is its frame's.
    window->move(outer.topLeft());
    placed_[window] = outer;
    // A window manager that frames the window only after it was placed may keep the client
    // where the frame should be: the frame then ends one border and title bar up and to the
    // left, over its neighbours (seen on a loaded machine). Looked at again a little later,
    // as the window manager's answer may take a while.
    for (const int ms : {250, 1000, 3000}) {
        QTimer::singleShot(ms, this, [this, window = QPointer<QWidget>(window)] {
            if (window)
                checkFramed(window);
        });
    }
}

void WindowArranger::checkFramed(QWidget *window) {
    if (!framed(*window) || !placed_.contains(window))
        return;
    const QPoint wanted = placed_.value(window).topLeft();
    const QMargins frame = marginsOf(*window);
    // Only that shift: any other place is the operator's, who may have moved it meanwhile.
    if (window->frameGeometry().topLeft() == wanted - QPoint(frame.left(), frame.top()))
        window->move(wanted);
}

void WindowArranger::apply(bool keepOpen, bool withCompass, QWidget *newcomer, QWidget *staying) {
    arrange::Desk desk;
    desk.available = main_.screen() ? main_.screen()->availableGeometry() : QRect();
    desk.main = main_.frameGeometry();
    if (withCompass)
        desk.compass = compass_.outerSize();
    std::vector<QWidget *> order;
    for (const QPointer<QWidget> &window : windows_) {
        if (!window || (!window->isVisible() && window != newcomer && window != staying))
            continue;
        arrange::AddedWindow added;
        added.size = outerSize(window);
        const QSize smallest = window->minimumSizeHint().isValid()
                                   ? window->minimumSizeHint().expandedTo(window->minimumSize())
                                   : window->minimumSize();
        added.minimum = grownBy(smallest, frameOf(window)).boundedTo(added.size);
        if (window == staying)
            added.current = placed_.value(window);
        else if (keepOpen && window != newcomer)
            added.current = window->frameGeometry();
        desk.added.push_back(added);
        order.push_back(window);
    }
    const arrange::Arrangement placed = arrange::arrange(desk);
    if (placed.main != desk.main)
        main_.move(placed.main.topLeft());
    placed_[&main_] = placed.main;
    if (placed.compass)
        compass_.move(placed.compass->topLeft());
    for (std::size_t i = 0; i < order.size(); ++i) {
        if ((order[i]->isVisible() && order[i]->frameGeometry() == placed.added[i]) ||
            (order[i] == staying && placed_.value(staying) == placed.added[i]))
            continue;
        moveTo(order[i], placed.added[i]);
    }
}
