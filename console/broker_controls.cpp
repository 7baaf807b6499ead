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

    // Without remote driving both pointers stay null, which showDriver() relies on; they are
    // created together, so it tests just one.
    if (remoteDriving) {
        driver_ = new QLabel(this);
        driver_->setObjectName(QStringLiteral("StatusDriver"));
        layout->addWidget(driver_);
        remote_ = new QToolButton(this);
        remote_->setObjectName(QStringLiteral("RemoteSwitch"));
        // The text comes before the shortcut, since setText() on a button replaces its shortcut.
        remote_->setText(QStringLiteral("Remote"));
        remote_->setAccessibleName(QStringLiteral("Remote"));
        remote_->setCheckable(true);
        // Checked before toggled is connected, so the starting state is not sent out as a press.
        remote_->setChecked(true);
        // Reached by Tab but not by a click, so clicking it leaves the keyboard focus where it
        // was.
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
    // Read as the link's text is: the state in words, for a screen reader too.
    indicator_->setAccessibleName(indicator_->text());
    // Plain text while connected or connecting (the words say which), as the link's; red when
    // refused.
    Q_UNUSED(connected);
    QPalette palette = this->palette();
    if (refused)
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    indicator_->setPalette(palette);
}

void BrokerControls::showDriver(const QString &driver, bool remoteAllowed) {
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
