#pragma once

#include <QHash>
#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QSize>
#include <utility>
#include <vector>

class FormCompass;
class QWidget;

// Puts the program's top-level windows where window_arrangement.h says: the compass window
// at the main window's bottom-left (the main window moving up or left where the screen has
// no room for it there), every added window (Steering, Calibration, the log, and any other
// that is added to the list) beside them, none covering another, all on the screen.
//
// A window manager tells a window's frame only once it has framed the window: until then
// the main window's frame stands for it.
class WindowArranger : public QObject {
    Q_OBJECT
public:
    WindowArranger(QWidget &main, FormCompass &compass, QObject *parent = nullptr);

    // An added top-level window; it takes part whenever it is shown.
    void addWindow(QWidget *window);
    const QList<QPointer<QWidget>> &windows() const { return windows_; }

    // "Arrange windows": every open window back into the arrangement.
    void arrangeAll();
    // A run begins: the main window and the compass window (about to be shown) go into
    // place; an open added window stays where it is unless it is in their way.
    void placeForRun();
    // Just before `window` is first shown: it goes where it covers nothing; the others stay
    // where they are unless they cover the main or the compass window.
    void placeNew(QWidget *window);

    // The window's outer size, frame included (the main window's frame while it has none).
    QSize outerSize(QWidget *window) const;

    // Places kept between runs, by window name (objectName): the frame's top-left corner and
    // the client's size. The main window's goes into effect at once (brought onto today's
    // screen); an added window's at its first show, where it stays unless it covers the
    // main or the compass window.
    void rememberPlace(const QString &name, const QRect &place);
    // What to keep: the main window's place, and the added windows' that the operator moved
    // (or that came from the last run and stayed there).
    std::vector<std::pair<QString, QRect>> placesToKeep() const;

private:
    // keepOpen: open added windows stay where they are if they can; newcomer: a window about
    // to be shown, placed too.
    // staying: a window about to be shown at a remembered place, kept there if it can.
    void apply(bool keepOpen, bool withCompass, QWidget *newcomer, QWidget *staying = nullptr);
    // The available area of the screen that holds most of outer (the main window's if none).
    QRect screenFor(const QRect &outer) const;
    QMargins frameOf(const QWidget *window) const;
    void moveTo(QWidget *window, const QRect &outer);
    // Once a window just placed has been framed: where it was put.
    void checkFramed(QWidget *window);

    QWidget &main_;
    FormCompass &compass_;
    QList<QPointer<QWidget>> windows_;
    QHash<QString, QRect> remembered_;
    QHash<const QWidget *, QRect> placed_; // the outer rectangle each was last put at
    QSet<QString> keptFromLastRun_;
};
