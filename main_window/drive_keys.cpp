#include "drive_keys.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWindow>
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
    // On the application, so that the keys reach us before the focused widget sees them,
    // in every window, those made later by anyone included.
    qApp->installEventFilter(this);
    // A key held while the focus moves, or while the program loses the keyboard, would see
    // its release go elsewhere or nowhere.
    connect(qApp, &QApplication::focusChanged, this, &DriveKeys::letGoOfAll);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &DriveKeys::letGoOfAll);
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

void DriveKeys::setLatched(bool latched) {
    latched_ = latched;
    letGoOfAll();
}

bool DriveKeys::typesSpaces(const QWidget *box) const {
    // Multi-line editors hold prose; a line edit or spin box holds a number unless told.
    const auto *text = qobject_cast<const QTextEdit *>(box);
    const auto *plain = qobject_cast<const QPlainTextEdit *>(box);
    if ((text && !text->isReadOnly()) || (plain && !plain->isReadOnly()))
        return true;
    if (box->property(kTypesSpaces).toBool())
        return true;
    // A file name may hold spaces.
    if (qobject_cast<const QFileDialog *>(box->window()))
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

bool DriveKeys::padEnabled() const {
    const QAbstractButton *stop = buttons_[static_cast<std::size_t>(Button::Stop)];
    return stop && stop->isEnabled();
}

void DriveKeys::click(Button button) {
    QAbstractButton *target = buttons_[static_cast<std::size_t>(button)];
    if (target && target->isEnabled())
        target->click();
}

void DriveKeys::letGoOfAll() {
    if (held_.isEmpty())
        return;
    held_.clear();
    click(Button::Stop);
}

bool DriveKeys::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Widgets only: a key reaches the window's QWindow first and its widget next.
    auto *receiver = qobject_cast<QWidget *>(watched);
    if (!receiver)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // A held key's release ends its drive whatever the modifiers now and wherever the focus
    // went (a focus change has ended it already).
    if (type == QEvent::KeyRelease && onRelease(key))
        return true;
    const std::optional<Button> button = buttonFor(key->key(), key->modifiers());
    if (!button)
        return false;
    if (*button == Button::Stop)
        return onSpace(receiver, key);
    return onDriveKey(receiver, key, *button);
}

bool DriveKeys::onSpace(QWidget *receiver, QKeyEvent *key) {
    QWidget *focus = QApplication::focusWidget();
    // A spin box has the focus while its line edit receives the keys.
    QWidget *box = isTextBox(focus) ? focus : isTextBox(receiver) ? receiver : nullptr;
    if (box && typesSpaces(box))
        return false; // typed as text
    if (!box && !padEnabled())
        return false; // no link: Space is the control's own
    // Ours from here on: no shortcut, no focused control and no release may act on it. A
    // button focused after a click on it ("+90°", "Drive a square", the compass window's
    // "Reset") is therefore not pressed again by the key that is to stop what it started.
    key->accept();
    if (key->type() == QEvent::KeyPress && !key->isAutoRepeat()) {
        held_.clear();
        click(Button::Stop);
    }
    return true;
}

bool DriveKeys::onDriveKey(QWidget *receiver, QKeyEvent *key, Button button) {
    QWidget *window = receiver->window();
    if (!window->isActiveWindow() || !windows_.contains(window))
        return false;
    QWidget *focus = QApplication::focusWidget();
    if (isTextBox(focus) || isTextBox(receiver))
        return false; // typed as text
    key->accept();
    if (key->type() != QEvent::KeyPress || key->isAutoRepeat())
        return true;
    QAbstractButton *target = buttons_[static_cast<std::size_t>(button)];
    if (!target || !target->isEnabled())
        return true;
    if (!latched_) {
        const int code = key->key();
        held_.removeIf([code](const HeldKey &held) { return held.key == code; });
        held_.append({code, button});
    }
    target->click();
    return true;
}

bool DriveKeys::onRelease(QKeyEvent *key) {
    const int code = key->key();
    const auto found = std::find_if(held_.begin(), held_.end(),
                                    [code](const HeldKey &held) { return held.key == code; });
    if (found == held_.end())
        return false;
    key->accept();
    // Auto-repeat comes as a release and a press: neither ends nor repeats the drive.
    if (key->isAutoRepeat())
        return true;
    const bool driving = found == held_.end() - 1;
    held_.erase(found);
    if (driving)
        click(held_.isEmpty() ? Button::Stop : held_.last().button);
    return true;
}
