/*
 * Turns key presses into clicks on the drive pad through an event filter on the whole application.
 * An event passes on untouched unless it is a key event for a widget in an active watched window,
 * no text box is involved and buttonFor() knows the key. What passes these tests is consumed, and
 * a first press clicks the button.
 */
#include "drive_keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Keys typed into these are text, not driving.
bool isTextBox(const QWidget *widget) {
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget) ||
           qobject_cast<const QPlainTextEdit *>(widget) ||
           qobject_cast<const QAbstractSpinBox *>(widget);
}

} // namespace

DriveKeys::DriveKeys(const std::array<QAbstractButton *, 5> &buttons,
                     const QList<QWidget *> &windows, QObject *parent)
    : QObject(parent) {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons_[i] = buttons[i];
    for (QWidget *window : windows)
        windows_.append(window);
    // On the application, so that the keys reach us before the focused widget sees them.
    qApp->installEventFilter(this);
}

std::optional<DriveKeys::Button> DriveKeys::buttonFor(int key, Qt::KeyboardModifiers modifiers) {
    // Arrow keys on the keypad carry KeypadModifier, so it is ignored; with Shift, Ctrl or Alt the
    // key is not ours, so Ctrl+S stays free for a shortcut.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::NoModifier)
        return std::nullopt;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_W:
        return Button::Go;
    case Qt::Key_Down:
    case Qt::Key_S:
        return Button::Back;
    case Qt::Key_Left:
    case Qt::Key_A:
        return Button::Left;
    case Qt::Key_Right:
    case Qt::Key_D:
        return Button::Right;
    case Qt::Key_Space:
        return Button::Stop;
    default:
        return std::nullopt;
    }
}

QString DriveKeys::keyNames(Button button) {
    switch (button) {
    case Button::Go:
        return tr("Up or W");
    case Button::Back:
        return tr("Down or S");
    case Button::Left:
        return tr("Left or A");
    case Button::Right:
        return tr("Right or D");
    case Button::Stop:
        return tr("Space");
    }
    return QString();
}

bool DriveKeys::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    // Qt sends ShortcutOverride before it looks for a shortcut; accepting it makes the key arrive
    // as a normal KeyPress, and only that one clicks.
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Widgets only: a key reaches the window's QWindow first and its widget next.
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver)
        return false;
    QWidget *window = receiver->window();
    if (!window->isActiveWindow() || !windows_.contains(window))
        return false;
    // A key that a text box leaves unused is offered to its parent next, so the receiver alone
    // does not tell; the focus widget does.
    if (isTextBox(receiver) || isTextBox(QApplication::focusWidget()))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const std::optional<Button> button = buttonFor(key->key(), key->modifiers());
    if (!button)
        return false;

    // Ours from here on: no shortcut, no focused button and no release may act on it.
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        QAbstractButton *target = buttons_[static_cast<std::size_t>(*button)];
        // A disabled or deleted button gets no click, but the key is still consumed.
        if (target && target->isEnabled())
            target->click();
    }
    return true;
}
