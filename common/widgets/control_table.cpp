/*
 * Turns a table of rows into child widgets of one window. buildControls walks the rows once:
 * create makes the widget for a row's kind, then the loop sets its font, state and geometry and
 * enters it in byName_, where later rows find their parent and the window afterwards finds its
 * controls through get. A frame's row must therefore come before the rows that lie in it. The tab
 * chain is set last, once both ends of each link exist.
 */
#include "control_table.h"

#include "ui_units.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

// The widget belongs to the parent given here, which deletes it. A scroll bar shows no text, so
// its row's caption is ignored.
QWidget *create(const ControlRow &row, QWidget *parent) {
    const QString caption = row.caption ? QString::fromUtf8(row.caption) : QString();
    switch (row.kind) {
    case ControlKind::Frame: {
        auto *frame = new QGroupBox(parent);
        frame->setTitle(caption);
        return frame;
    }
    case ControlKind::Label: {
        auto *label = new QLabel(parent);
        label->setText(caption);
        return label;
    }
    case ControlKind::TextBox: {
        auto *box = new QLineEdit(parent);
        box->setText(caption);
        return box;
    }
    case ControlKind::CheckBox: {
        auto *box = new QCheckBox(parent);
        box->setText(caption);
        return box;
    }
    case ControlKind::Button: {
        auto *button = new QPushButton(parent);
        button->setText(caption);
        return button;
    }
    case ControlKind::HScrollBar:
        return new QScrollBar(Qt::Horizontal, parent);
    }
    return nullptr;
}

} // namespace

void Controls::missing(const char *name) {
    qFatal("The window has no control \"%s\" of that kind", name);
}

Controls buildControls(QWidget *window, const ControlRow *rows, std::size_t count) {
    Controls controls;
    std::vector<std::pair<int, QWidget *>> tabChain;
    for (std::size_t i = 0; i < count; ++i) {
        const ControlRow &row = rows[i];
        const QByteArray name(row.name);
        if (controls.byName_.contains(name))
            qFatal("Control \"%s\" is in the table twice", row.name);
        QWidget *parent = window;
        if (row.parent) {
            // An unknown name and a widget that is no group box both end as nullptr, so one test
            // catches both. A row naming itself fails too, as it is entered only further down.
            parent = qobject_cast<QGroupBox *>(controls.byName_.value(QByteArray(row.parent)));
            if (!parent)
                qFatal("Control \"%s\" lies in \"%s\", which is no frame above it in the table",
                       row.name, row.parent);
        }
        QWidget *control = create(row, parent);
        control->setObjectName(QString::fromLatin1(name));
        control->setFont(sansFont(row.pointSize, row.bold));
        control->setEnabled(row.enabled);
        placeTwips(control, row.left, row.top, row.width, row.height, window);
        // A child left alone appears together with its window; an explicit hide keeps it hidden
        // then.
        if (!row.visible)
            control->hide();
        controls.byName_.insert(name, control);
        tabChain.emplace_back(row.tabOrder, control);
    }
    // Each control is moved to right after the one before it in the chain: in creation order
    // this changes nothing, so a table in tab order keeps Qt's own chain.
    std::stable_sort(tabChain.begin(), tabChain.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // Rows A, B, C with tab orders 2, 0, 1 sort to B, C, A, which links B to C and then C to A. A
    // table of one row or none links nothing.
    for (std::size_t i = 1; i < tabChain.size(); ++i)
        QWidget::setTabOrder(tabChain[i - 1].second, tabChain[i].second);
    return controls;
}

} // namespace ui
