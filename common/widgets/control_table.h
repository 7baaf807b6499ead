#pragma once

#include <QByteArray>
#include <QHash>
#include <QWidget>
#include <cstddef>

// A window's controls as data: one row a control, in the shape of the layout tables the
// windows were drawn from, and one function that builds a window from its table.
namespace ui {

enum class ControlKind { Frame, Label, TextBox, CheckBox, Button, HScrollBar };

// What a row cannot say (scroll ranges, page steps, maximum lengths, colours, handlers) the
// window sets after the build.
struct ControlRow {
    const char *name;             // the objectName() the program and its tests find it by
    ControlKind kind;             // a frame is a QGroupBox, a text box a QLineEdit, ...
    const char *parent;           // a frame built earlier in the same table; nullptr: the window
    const char *caption;          // caption, frame title or initial text (UTF-8); nullptr: none
    int left, top, width, height; // twips, from the parent's top-left corner
    qreal pointSize;              // of "MS Sans Serif"; 0: its default size
    bool bold;
    bool enabled;
    bool visible;
    int tabOrder;  // place in the window's tab chain, lowest first
    bool addition; // a control of this program's own, beside the ones the layout describes
};

// Short words for the columns of a table, so that its rows read like the layout they come
// from; a table's file says `using namespace ui::row_words;`.
namespace row_words {
inline constexpr ControlKind Frame = ControlKind::Frame, Label = ControlKind::Label,
                             Text = ControlKind::TextBox, Check = ControlKind::CheckBox,
                             Button = ControlKind::Button, HScroll = ControlKind::HScrollBar;
inline constexpr bool Regular = false, Bold = true;
inline constexpr bool On = true, Off = false;
inline constexpr bool Shown = true, Hidden = false;
inline constexpr bool Described = false, Addition = true;
inline constexpr const char *Window = nullptr;
} // namespace row_words

// The controls built from a table, by name.
class Controls {
public:
    // The control of that name and kind; a missing name or another kind is a mistake in the
    // program, and ends it with a message.
    template <typename Control> Control *get(const char *name) const {
        auto *control = qobject_cast<Control *>(byName_.value(QByteArray(name)));
        if (!control)
            missing(name);
        return control;
    }
    template <typename Control> void bind(const char *name, Control *&out) const {
        out = get<Control>(name);
    }
    int size() const { return static_cast<int>(byName_.size()); }

private:
    friend Controls buildControls(QWidget *, const ControlRow *, std::size_t);
    [[noreturn]] static void missing(const char *name);
    QHash<QByteArray, QWidget *> byName_;
};

// Creates the rows' controls in the table's order (later rows lie above earlier ones), each
// with its caption, font, state and box at the window's screen, and chains them for Tab by
// their tab order. A row whose parent is not an earlier frame, or a name used twice, ends the
// program with a message.
Controls buildControls(QWidget *window, const ControlRow *rows, std::size_t count);

template <std::size_t N> Controls buildControls(QWidget *window, const ControlRow (&rows)[N]) {
    return buildControls(window, rows, N);
}

} // namespace ui
