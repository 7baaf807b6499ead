// The steering's wiring into the main window: its window and panels over the session's
// steering, the "Steering…" button and Ctrl+H.
#include "form1.h"

#include "status_line.h"
#include "steering_link.h"

#include <QPushButton>
#include <QShortcut>

void Form1::setUpSteering() {
    steering_ = std::make_unique<SteeringLink>(session_.steering(), *calibrationWindow_);
    steering_->setAnchor(this);
    statusLine_->addPermanentControl(steering_->makeButton(statusLine_));
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this), &QShortcut::activated,
            steering_.get(), &SteeringLink::showWindow);
}
