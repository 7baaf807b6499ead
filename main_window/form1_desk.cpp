// The status line's menu: "Arrange windows" (Ctrl+Shift+A, from every window of the
// program) and the other actions on the program's windows and settings.
#include "form1.h"

#include "form_compass.h"
#include "port_choices.h"
#include "port_listing.h"
#include "ports_dialog.h"
#include "status_line.h"
#include "window_arranger.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

// Builds the status line's menu button with its actions and opens the list of ports. setUpDesk
// uses statusLine_, CommandPorts and compass_ at once, so they must exist before it runs, while
// arranger_ is reached only when an action fires or a ports list is placed. The menu's ports
// action and the CommandPorts button both lead to showPorts, which builds a dialog when
// portsDialog_ is null and otherwise brings the present one to the front.
void Form1::setUpDesk() {
    deskMenu_ = new QToolButton(statusLine_);
    deskMenu_->setObjectName(QStringLiteral("ButtonDeskMenu"));
    deskMenu_->setText(tr("Menu"));
    deskMenu_->setAccessibleName(deskMenu_->text());
    deskMenu_->setToolTip(tr("Arrange the windows, and more"));
    deskMenu_->setPopupMode(QToolButton::InstantPopup);
    deskMenu_->setFocusPolicy(Qt::NoFocus); // the drive keys stay with the window
    auto *menu = new QMenu(deskMenu_);
    menu->setObjectName(QStringLiteral("DeskMenu"));
    menu->setToolTipsVisible(true);
    deskMenu_->setMenu(menu);

    auto *arrangeAction = new QAction(tr("Arrange windows"), this);
    arrangeAction->setObjectName(QStringLiteral("ActionArrangeWindows"));
    arrangeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    arrangeAction->setShortcutContext(Qt::ApplicationShortcut);
    arrangeAction->setToolTip(tr("Put every open window back beside the main window, none "
                                 "covering another (Ctrl+Shift+A)"));
    connect(arrangeAction, &QAction::triggered, this, [this] { arranger_->arrangeAll(); });
    menu->addAction(arrangeAction);
    addAction(arrangeAction); // its key works while the menu is closed

    auto *portsAction = new QAction(tr("Ports…"), this);
    portsAction->setObjectName(QStringLiteral("ActionPorts"));
    portsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    // Unlike the arrange key, this one answers only while the main window is the active one.
    portsAction->setShortcutContext(Qt::WindowShortcut);
    // Read once, here: the button must already have its tooltip, and a later change to it does not
    // reach the action.
    portsAction->setToolTip(CommandPorts->toolTip());
    connect(portsAction, &QAction::triggered, this, &Form1::showPorts);
    connect(CommandPorts, &QPushButton::clicked, this, &Form1::showPorts);
    CommandPorts->setAccessibleName(CommandPorts->text());
    CommandPorts->setFocusPolicy(Qt::TabFocus); // a click leaves the drive keys' focus alone
    menu->addAction(portsAction);
    addAction(portsAction);

    // The compass picture with its readouts below it (the compass window's Ctrl+Shift+S).
    compass_->setDeviceSource([this] { return session_.device(); });
    auto *pictureAction = new QAction(tr("Save picture with readouts…"), this);
    pictureAction->setObjectName(QStringLiteral("ActionSavePictureWithReadouts"));
    pictureAction->setToolTip(tr("Save the compass picture as a PNG file with the offsets, "
                                 "angle, device and time in a strip below it (Ctrl+Shift+S in "
                                 "the compass window)"));
    connect(pictureAction, &QAction::triggered, this, [this] { compass_->savePictureAs(true); });
    // Worked out afresh each time the menu opens. That is enough because the action has no key of
    // its own and is added to this menu only, so it cannot be triggered with a stale state by
    // another way in.
    connect(menu, &QMenu::aboutToShow, pictureAction,
            [this, pictureAction] { pictureAction->setEnabled(compass_->isVisible()); });
    menu->addAction(pictureAction);
    statusLine_->addPermanentControl(deskMenu_);
}

void Form1::showPorts() {
    if (!portsDialog_) {
        const QString folder =
            portsFolder_.isEmpty() ? QString::fromLatin1(PortListing::kByIdDir) : portsFolder_;
        // Watched only while the list is open.
        auto *dialog = new PortsDialog(
            run_.portMap(), folder, &PortChoices::systemFacts,
            [this](int port) {
                // Choosing the number already in the box changes no text, and setText then emits
                // no textChanged. The direct call below covers that case too.
                Module1Port->setText(QString::number(port));
                onPortTextChanged(Module1Port->text()); // a new mapping: the tooltip follows
            },
            this);
        dialog->setWindowFlag(Qt::Window);
        // Closing deletes the dialog, so portsDialog_ must read null afterwards for the next call
        // to build a new one.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        portsDialog_ = dialog;
        // Only a new dialog is placed; one that is still open stays where the operator moved it.
        arranger_->placeNew(dialog);
    }
    portsDialog_->show();
    portsDialog_->raise();
    portsDialog_->activateWindow();
}

// Null until showPorts has built a dialog, so callers have to check.
PortsDialog *Form1::portsDialog() const {
    return portsDialog_;
}
