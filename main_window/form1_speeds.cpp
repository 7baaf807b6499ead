// The speed panel: "Speed Settings..." shows it with the drive pad's speeds, "OK" takes the
// bars' values, "Cancel" and Escape keep the speeds as they were.
#include "form1.h"

#include "ui_units.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

void Form1::onSettingsClicked() {
    const SpeedPanelView view = SpeedPanelView::of(session_.speeds().move, session_.speeds().turn);
    HScrollVmaxEnter->setValue(view.moveBar);
    ui::showText(TextVmaxEnter, view.moveText);
    HScrollTmaxEnter->setValue(view.turnBar);
    ui::showText(TextTmaxEnter, view.turnText);
    FrameSpeedSettings->move(0, 0);
    FrameSpeedSettings->show();
    FrameSpeedSettings->setEnabled(true);
    FrameSpeedSettings->raise();
}

void Form1::onSpeedOk() {
    session_.setSpeeds(HScrollVmaxEnter->value(), static_cast<float>(HScrollTmaxEnter->value()));
    hideSpeedPanel();
}

void Form1::hideSpeedPanel() {
    // Back to the button that opened the panel, rather than on to the next box in the tab
    // order (the "Rate" box, out of view), where the drive keys would be typed as text.
    if (FrameSpeedSettings->isAncestorOf(focusWidget()))
        CommandSettings->setFocus();
    FrameSpeedSettings->setEnabled(false);
    FrameSpeedSettings->hide();
}
