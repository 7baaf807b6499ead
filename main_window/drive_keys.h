#pragma once

#include "drive_commands.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <optional>

class QAbstractButton;
class QKeyEvent;
class QWidget;

// The drive pad from the keyboard. While one of the watched windows is active and no text
// box has the focus, Up/W, Down/S, Left/A and Right/D click "Go", "Back", "Left" and "Right"
// ahead of the focused widget's own use of the key. A key drives while it is held: its
// release clicks the drive pad's "Stop" (or, with another drive key still held, that key's
// button again); its auto-repeats do nothing. A focus change or the program losing the
// keyboard while a key is held stops the robot too. Latched, a key press is one click and
// its release does nothing. A key does what a click does, so a disabled button refuses it.
//
// Space is the stop key in every window of the program, whichever control has the focus:
// with the link open it clicks the drive pad's "Stop" and nothing else (a focused button is
// not pressed, a check box not ticked), except in a box whose text may hold spaces ("cmd",
// a multi-line editor, a file name, a box given the property kTypesSpaces), where it is a
// space. In a number box it never types a space. With the link closed (the pad disabled)
// Space is the focused control's own.
class DriveKeys : public QObject {
    Q_OBJECT
public:
    using Button = DriveCommands::Button;
    // A text box with this dynamic property set to true takes Space as text.
    static constexpr const char *kTypesSpaces = "typesSpaces";

    // buttons in the order of DriveCommands::Button: Go, Back, Left, Right, Stop.
    DriveKeys(const std::array<QAbstractButton *, 5> &buttons, const QList<QWidget *> &windows,
              QObject *parent = nullptr);

    // The button a key stands for; none with a modifier other than the keypad's.
    static std::optional<Button> buttonFor(int key, Qt::KeyboardModifiers modifiers);
    // The key names for a button's tooltip, e.g. "Up or W".
    static QString keyNames(Button button);

    // One more window whose keys drive, e.g. one made after the pad.
    void watchWindow(QWidget *window) { windows_.append(window); }

    // A box whose text may hold spaces: Space types there instead of stopping the robot.
    void letTypeSpaces(QWidget *box);

    // Latched: one command per key press, none at its release.
    void setLatched(bool latched);
    bool latched() const { return latched_; }

    // Where a run leaves the focus: on the window itself (so the keys drive) when the focus
    // is on one of holders or not placed yet (a window not yet active gives it to its first
    // box when it becomes active).
    static void takeFocusForRun(QWidget *window, const QList<QWidget *> &holders);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A drive key held down, and the button it clicked; the newest is the one driving.
    struct HeldKey {
        int key;
        Button button;
    };

    bool typesSpaces(const QWidget *box) const;
    bool onSpace(QWidget *receiver, QKeyEvent *key);
    bool onDriveKey(QWidget *receiver, QKeyEvent *key, Button button);
    bool onRelease(QKeyEvent *key);
    // The keys no longer count as held; the robot stops if one was.
    void letGoOfAll();
    void click(Button button);
    bool padEnabled() const;

    std::array<QPointer<QAbstractButton>, 5> buttons_;
    QList<QPointer<QWidget>> windows_;
    QList<QPointer<QWidget>> spaceBoxes_;
    QList<HeldKey> held_;
    bool latched_ = false;
};
