#pragma once

#include "drive_commands.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <array>
#include <optional>

class QAbstractButton;
class QWidget;

// The drive pad from the keyboard. While one of the watched windows is active and no text
// box has the focus, Up/W, Down/S, Left/A, Right/D and Space click "Go", "Back", "Left",
// "Right" and the drive pad's "Stop", ahead of the focused widget's own use of the key (Space
// stops the robot even while a button has the focus). A key does what a click does, so a
// disabled button refuses it; a held key's repeats and its release send nothing.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::array<QPointer<QAbstractButton>, 5> buttons_;
    QList<QPointer<QWidget>> windows_;
};
