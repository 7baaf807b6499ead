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
// box has the focus, Up/W, Down/S, Left/A, Right/D and Space click "Go", "Back", "Left",
// "Right" and the drive pad's "Stop", ahead of the focused widget's own use of the key. A key
// does what a click does, so a disabled button refuses it; a held key's repeats and its
// release send nothing.
//
// Space is the stop key everywhere it cannot mean anything else: in a box whose value cannot
// hold a space (a number box: every line edit and spin box except those let type spaces) it
// stops the robot and types nothing. On a focused control other than the drive pad it stops
// the robot and then acts on that control as Space always does (presses the button, toggles
// the check box); on a drive pad button it only stops. While the pad is disabled (no link)
// Space is left to the focused control.
class DriveKeys : public QObject {
    Q_OBJECT
public:
    using Button = DriveCommands::Button;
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

    // Where a run leaves the focus: on the window itself (so the keys drive) when the focus
    // is on one of holders or not placed yet (a window not yet active gives it to its first
    // box when it becomes active).
    static void takeFocusForRun(QWidget *window, const QList<QWidget *> &holders);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool typesSpaces(const QWidget *box) const;
    // Space on a focused control other than the drive pad's, with the link open.
    bool stopAndActOn(QAbstractButton *control, QKeyEvent *key);

    std::array<QPointer<QAbstractButton>, 5> buttons_;
    QList<QPointer<QWidget>> windows_;
    QList<QPointer<QWidget>> spaceBoxes_;
};
