// The status line's menu: "Arrange windows" (Ctrl+Shift+A, from every window of the
// program) and the other actions on the program's windows and settings.
#include "form1.h"

#include "status_line.h"
#include "window_arranger.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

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
    statusLine_->addPermanentControl(deskMenu_);
}
