#include "window_arrangement.h"

#include "window_placement.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace arrange {

namespace {

// Pixels kept between an added window and its neighbours where the screen has room.
constexpr int kSpacing = 4;

struct Column {
    QRect main;
    std::optional<QRect> compass;
};

bool fitsWithin(const QSize &size, const QRect &area) {
    return size.width() <= area.width() && size.height() <= area.height();
}

// The main window and the compass window at its bottom-left, moved as a whole within the
// area as little as it must, starting from the main window's top-left corner `from`. Where
// the two do not fit one above the other, they stand side by side from the area's corner.
Column columnFrom(const QPoint &from, const QSize &main, const std::optional<QSize> &compass,
                  const QRect &available) {
    if (!compass)
        return {QRect(placeWithin(QRect(from, main), available), main), std::nullopt};
    const QSize both(std::max(main.width(), compass->width()), main.height() + compass->height());
    if (available.isEmpty() || fitsWithin(both, available)) {
        const QPoint at = placeWithin(QRect(from, both), available);
        return {QRect(at, main), QRect(QPoint(at.x(), at.y() + main.height()), *compass)};
    }
    const QRect mainAt(placeWithin(QRect(available.topLeft(), main), available), main);
    const QRect beside(QPoint(mainAt.right() + 1, mainAt.top()), *compass);
    return {mainAt, QRect(placeWithin(beside, available), *compass)};
}

bool coversAny(const QRect &rect, const std::vector<QRect> &others) {
    return std::any_of(others.cbegin(), others.cend(),
                       [&](const QRect &other) { return rect.intersects(other); });
}

bool fitsAmong(const QRect &rect, const QRect &available, const std::vector<QRect> &taken) {
    return available.contains(rect) && !coversAny(rect, taken);
}

// How far apart two rectangles are, along both axes; 0 when they touch or overlap.
int gap(const QRect &a, const QRect &b) {
    const int dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return dx + dy;
}

// A window of `size` placed whole where it covers none of `taken`: beside one of the
// `anchors` (earlier anchors and sides first), or else in a free corner, nearest the main
// window first.
std::optional<QRect> placeWhole(const QSize &size, const std::vector<QRect> &anchors,
                                const std::vector<QRect> &taken, const QRect &available,
                                const QRect &main) {
    // A few pixels from its neighbours first, so that a window that widens a little with its
    // texts later (a longer readout) still covers nothing; touching them only where that is
    // all the room there is.
    for (const int spacing : {kSpacing, 0}) {
        std::vector<QPoint> candidates;
        for (const QRect &a : anchors) {
            candidates.push_back({a.right() + 1 + spacing, a.top()});
            candidates.push_back({a.left(), a.bottom() + 1 + spacing});
            candidates.push_back({a.left() - size.width() - spacing, a.top()});
            candidates.push_back({a.left(), a.top() - size.height() - spacing});
            candidates.push_back({a.right() + 1 + spacing, a.bottom() + 1 - size.height()});
        }
        for (const QRect &f : freeRects(available, taken)) {
            if (!fitsWithin(size, f))
                continue;
            candidates.push_back(f.topLeft());
            candidates.push_back({f.right() + 1 - size.width(), f.top()});
            candidates.push_back({f.left(), f.bottom() + 1 - size.height()});
            candidates.push_back({f.right() + 1 - size.width(), f.bottom() + 1 - size.height()});
        }
        std::optional<QRect> best;
        int bestGap = INT_MAX;
        for (const QPoint &candidate : candidates) {
            const QRect rect(placeWithin(QRect(candidate, size), available), size);
            const QRect spaced = rect.adjusted(-spacing, -spacing, spacing, spacing);
            if (!available.contains(rect) || coversAny(spaced, taken))
                continue;
            const int g = gap(rect, main);
            if (g < bestGap) {
                bestGap = g;
                best = rect;
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

// A window made as small as it must (not below `minimum`) to fit in the largest free room.
std::optional<QRect> placeShrunk(const QSize &size, const QSize &minimum,
                                 const std::vector<QRect> &taken, const QRect &available,
                                 const QRect &main) {
    std::optional<QRect> best;
    std::tuple<long long, int> bestScore{-1, 0};
    for (const QRect &f : freeRects(available, taken)) {
        if (f.width() < minimum.width() || f.height() < minimum.height())
            continue;
        const QRect rect(f.topLeft(), size.boundedTo(f.size()));
        const std::tuple<long long, int> score{static_cast<long long>(rect.width()) * rect.height(),
                                               -gap(rect, main)};
        if (score > bestScore) {
            bestScore = score;
            best = rect;
        }
    }
    return best;
}

struct Trial {
    Column column;
    std::vector<QRect> added;
    // How badly it fits, worst first: windows over the main window, over the compass
    // window, made smaller.
    std::tuple<int, int, int> misfit{0, 0, 0};
};

// The added windows around one column: those that may stay and can, stay; the others go
// whole where they fit, else smaller, else over the compass window, never over the main one
// while there is any room beside it.
Trial tryColumn(const Column &column, const Desk &desk) {
    const QRect &available = desk.available;
    std::vector<std::optional<QRect>> placed(desk.added.size());
    std::vector<QRect> taken = {column.main};
    if (column.compass)
        taken.push_back(*column.compass);
    for (std::size_t i = 0; i < desk.added.size(); ++i) {
        const std::optional<QRect> &current = desk.added[i].current;
        if (current && fitsAmong(*current, available, taken)) {
            placed[i] = *current;
            taken.push_back(*current);
        }
    }
    std::vector<QRect> anchors = taken;
    for (std::size_t i = 0; i < desk.added.size(); ++i) {
        if (placed[i])
            continue;
        placed[i] = placeWhole(desk.added[i].size, anchors, taken, available, column.main);
        if (placed[i]) {
            taken.push_back(*placed[i]);
            anchors.push_back(*placed[i]);
        }
    }
    Trial trial{column, {}, {0, 0, 0}};
    std::vector<QRect> others; // the added windows placed so far
    for (const std::optional<QRect> &p : placed) {
        if (p)
            others.push_back(*p);
    }
    for (std::size_t i = 0; i < desk.added.size(); ++i) {
        if (placed[i])
            continue;
        const AddedWindow &window = desk.added[i];
        std::vector<QRect> withCompass = others;
        withCompass.push_back(column.main);
        if (column.compass)
            withCompass.push_back(*column.compass);
        std::vector<QRect> withoutCompass = others;
        withoutCompass.push_back(column.main);
        const std::vector<QRect> mainOnly = {column.main};
        if ((placed[i] =
                 placeShrunk(window.size, window.minimum, withCompass, available, column.main))) {
            ++std::get<2>(trial.misfit);
        } else if ((placed[i] = placeShrunk(window.size, window.minimum, withoutCompass, available,
                                            column.main)) ||
                   (placed[i] = placeShrunk(window.size, window.minimum, mainOnly, available,
                                            column.main)) ||
                   (placed[i] =
                        placeShrunk(window.size, QSize(1, 1), mainOnly, available, column.main))) {
            ++std::get<1>(trial.misfit);
        } else {
            const QSize size =
                available.isEmpty() ? window.size : window.size.boundedTo(available.size());
            placed[i] = QRect(placeWithin(QRect(available.topLeft(), size), available), size);
            ++std::get<0>(trial.misfit);
        }
        others.push_back(*placed[i]);
    }
    for (const std::optional<QRect> &p : placed)
        trial.added.push_back(*p);
    return trial;
}

} // namespace

std::vector<QRect> freeRects(const QRect &area, const std::vector<QRect> &taken) {
    std::vector<QRect> free = {area};
    for (const QRect &t : taken) {
        std::vector<QRect> next;
        for (const QRect &f : free) {
            if (!f.intersects(t)) {
                next.push_back(f);
                continue;
            }
            if (t.left() > f.left())
                next.emplace_back(f.left(), f.top(), t.left() - f.left(), f.height());
            if (t.right() < f.right())
                next.emplace_back(t.right() + 1, f.top(), f.right() - t.right(), f.height());
            if (t.top() > f.top())
                next.emplace_back(f.left(), f.top(), f.width(), t.top() - f.top());
            if (t.bottom() < f.bottom())
                next.emplace_back(f.left(), t.bottom() + 1, f.width(), f.bottom() - t.bottom());
        }
        // Keep only the largest: one that lies inside another adds nothing.
        std::vector<QRect> kept;
        for (std::size_t i = 0; i < next.size(); ++i) {
            bool inside = false;
            for (std::size_t j = 0; j < next.size() && !inside; ++j)
                inside = j != i && next[j].contains(next[i]) && (next[j] != next[i] || j < i);
            if (!inside)
                kept.push_back(next[i]);
        }
        free = std::move(kept);
    }
    return free;
}

Arrangement arrange(const Desk &desk) {
    const QRect &available = desk.available;
    // Where the main window is now (moved up as far as the compass window needs), then the
    // screen's top-left corner, then its top-right corner.
    std::vector<Column> columns = {
        columnFrom(desk.main.topLeft(), desk.main.size(), desk.compass, available)};
    if (!desk.added.empty() && !available.isEmpty()) {
        columns.push_back(
            columnFrom(available.topLeft(), desk.main.size(), desk.compass, available));
        const int width = std::max(desk.main.width(), desk.compass ? desk.compass->width() : 0);
        columns.push_back(columnFrom(QPoint(available.right() + 1 - width, available.top()),
                                     desk.main.size(), desk.compass, available));
    }
    std::optional<Trial> chosen;
    for (const Column &column : columns) {
        Trial trial = tryColumn(column, desk);
        if (!chosen || trial.misfit < chosen->misfit)
            chosen = std::move(trial);
        if (chosen->misfit == std::tuple<int, int, int>{0, 0, 0})
            break;
    }
    return Arrangement{chosen->column.main, chosen->column.compass, chosen->added};
}

} // namespace arrange
