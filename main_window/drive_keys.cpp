#include "drive_keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>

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

void DriveKeys::letTypeSpaces(QWidget *box) {
    spaceBoxes_.append(box);
}

bool DriveKeys::typesSpaces(const QWidget *box) const {
    // Multi-line editors hold prose; a line edit or spin box holds a number unless told.
    if (qobject_cast<const QTextEdit *>(box) || qobject_cast<const QPlainTextEdit *>(box))
        return true;
    for (const QPointer<QWidget> &spaceBox : spaceBoxes_) {
        if (spaceBox == box)
            return true;
    }
    return false;
}

void DriveKeys::takeFocusForRun(QWidget *window, const QList<QWidget *> &holders) {
    QWidget *focus = window->focusWidget();
    if (!focus || holders.contains(focus))
        window->setFocus();
}

bool DriveKeys::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Widgets only: a key reaches the window's QWindow first and its widget next.
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver)
        return false;
    QWidget *window = receiver->window();
    if (!window->isActiveWindow() || !windows_.contains(window))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const std::optional<Button> button = buttonFor(key->key(), key->modifiers());
    if (!button)
        return false;
    const bool space = *button == Button::Stop;
    QWidget *focus = QApplication::focusWidget();
    // A spin box has the focus while its line edit receives the keys.
    QWidget *box = isTextBox(focus) ? focus : isTextBox(receiver) ? receiver : nullptr;
    if (box && (!space || typesSpaces(box)))
        return false; // typed as text
    if (!box && space) {
        auto *control = qobject_cast<QAbstractButton *>(focus);
        const bool onPad = std::find(buttons_.begin(), buttons_.end(), control) != buttons_.end();
        if (control && !onPad) {
            const QAbstractButton *stop = buttons_[static_cast<std::size_t>(Button::Stop)];
            if (!stop || !stop->isEnabled())
                return false; // no link: Space is the control's own
            return stopAndActOn(control, key);
        }
    }

    // Ours from here on: no shortcut, no focused control and no release may act on it.
    key->accept();
    if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
        QAbstractButton *target = buttons_[static_cast<std::size_t>(*button)];
        if (target && target->isEnabled())
            target->click();
    }
    return true;
}

bool DriveKeys::stopAndActOn(QAbstractButton *control, QKeyEvent *key) {
    // Both on the press, the stop first; the release then finds the control not pressed down
    // and does nothing, whatever the stop's wait for its reply let happen in between.
    key->accept();
    if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        const QPointer<QAbstractButton> target(control);
        buttons_[static_cast<std::size_t>(Button::Stop)]->click();
        if (target && target->isEnabled() && target->isVisible())
            target->click();
    }
    return true;
}
