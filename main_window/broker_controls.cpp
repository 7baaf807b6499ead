/*
 * Draws the broker's state, and with remote driving the current driver and a switch, in one row of
 * widgets. Nothing is decided here: showBroker and showDriver paint what they are told, and a
 * press of the switch goes out as remoteToggled. showDriver sets the switch with its signals
 * blocked, so that showing a state is not mistaken for a press.
 */
#include "broker_controls.h"

#include <QHBoxLayout>

BrokerControls::BrokerControls(const QString &brokerUrl, bool remoteDriving, QWidget *parent)
    : QWidget(parent), url_(brokerUrl) {
    setObjectName(QStringLiteral("BrokerControls"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    indicator_ = new QLabel(this);
    indicator_->setObjectName(QStringLiteral("BrokerIndicator"));
    indicator_->setAccessibleName(QStringLiteral("Broker"));
    layout->addWidget(indicator_);

    if (remoteDriving) {
        driver_ = new QLabel(this);
        driver_->setObjectName(QStringLiteral("StatusDriver"));
        layout->addWidget(driver_);
        remote_ = new QToolButton(this);
        remote_->setObjectName(QStringLiteral("RemoteSwitch"));
        remote_->setText(QStringLiteral("Remote"));
        remote_->setAccessibleName(QStringLiteral("Remote"));
        remote_->setCheckable(true);
        // Pressed before toggled is connected, so starting out allowed sends no signal.
        remote_->setChecked(true);
        // Reached by Tab but not by a click, so a click leaves the keyboard focus where it was.
        remote_->setFocusPolicy(Qt::TabFocus);
        // Ctrl+E: R, L, S, H, K and T are the other windows' already.
        remote_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        layout->addWidget(remote_);
        connect(remote_, &QToolButton::toggled, this, &BrokerControls::remoteToggled);
    }
}

void BrokerControls::showBroker(const QString &state, bool connected, bool refused) {
    indicator_->setText(tr("Broker: %1").arg(state));
    indicator_->setToolTip(tr("MQTT broker %1: %2").arg(url_, state));
    // Plain when connected, dimmed while connecting, red when refused.
    QPalette palette = this->palette();
    if (refused)
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    else if (!connected)
        palette.setColor(QPalette::WindowText,
                         palette.color(QPalette::Disabled, QPalette::WindowText));
    // The colours start from this widget's own palette at each call, so the red of an earlier
    // refusal does not stay.
    indicator_->setPalette(palette);
}

void BrokerControls::showDriver(const QString &driver, bool remoteAllowed) {
    // driver_ is made together with remote_, so this one test covers both.
    if (!remote_)
        return;
    driver_->setText(driver);
    // Shown as it is without telling the operator's handler again.
    const QSignalBlocker quiet(remote_);
    remote_->setChecked(remoteAllowed);
    remote_->setToolTip(remoteAllowed
                            ? tr("Remote driving allowed: commands on the drive topic drive the "
                                 "robot. The drive pad or its keys take it back; press (Ctrl+E) "
                                 "to lock the remote side out.")
                            : tr("Remote driving locked out. Press (Ctrl+E) to let the drive "
                                 "topic drive the robot again."));
}
