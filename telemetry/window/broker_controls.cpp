/*
 * Lays out a row of labels and an optional checkable button for an MQTT broker, and turns each
 * update into text, colour and visibility. The constructor creates the widgets, and the show
 * methods only change them, so they can be called in any order. The note and the identify label
 * take turns at the left end: while identifyEnd_ runs, the note stays hidden and keeps its text. A
 * press on the button goes out as remoteToggled, while showDriver sets the same button silently.
 */
#include "broker_controls.h"

#include <QHBoxLayout>

BrokerControls::BrokerControls(const QString &brokerUrl, bool remoteDriving, QWidget *parent)
    : QWidget(parent), url_(brokerUrl) {
    setObjectName(QStringLiteral("BrokerControls"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    identify_ = new QLabel(this);
    identify_->setObjectName(QStringLiteral("StatusIdentify"));
    QFont large = identify_->font();
    large.setBold(true);
    // Relative to the label's own font, so 10 pt becomes 16 pt and a larger desktop font scales
    // along.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    identify_->setFont(large);
    // A plain label does not paint its Window colour by itself; without this the yellow set below
    // would not show.
    identify_->setAutoFillBackground(true);
    QPalette highlight = identify_->palette();
    highlight.setColor(QPalette::Window, QColor(255, 220, 0));
    highlight.setColor(QPalette::WindowText, Qt::black);
    identify_->setPalette(highlight);
    identify_->setContentsMargins(6, 0, 6, 0);
    identify_->hide();
    layout->addWidget(identify_);
    identifyEnd_.setSingleShot(true);
    identifyEnd_.setInterval(kIdentifyMs);
    // A note set while the name was showing had its text stored but stayed hidden, so it is
    // brought back here. An empty note stays hidden.
    connect(&identifyEnd_, &QTimer::timeout, this, [this] {
        identify_->hide();
        note_->setVisible(!note_->text().isEmpty());
    });

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("StatusBrokerNote"));
    note_->hide();
    layout->addWidget(note_);
    layout->addStretch(1); // the broker's state and the switch at the right-hand end

    indicator_ = new QLabel(this);
    indicator_->setObjectName(QStringLiteral("BrokerIndicator"));
    indicator_->setAccessibleName(QStringLiteral("Broker"));
    layout->addWidget(indicator_);

    // Without remote driving, remote_ and driver_ both stay null; showDriver relies on that.
    if (remoteDriving) {
        driver_ = new QLabel(this);
        driver_->setObjectName(QStringLiteral("StatusDriver"));
        layout->addWidget(driver_);
        remote_ = new QToolButton(this);
        remote_->setObjectName(QStringLiteral("RemoteSwitch"));
        remote_->setText(QStringLiteral("Remote"));
        remote_->setAccessibleName(QStringLiteral("Remote"));
        remote_->setCheckable(true);
        remote_->setChecked(true);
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
    // Starting from the widget's own palette each time drops the red of an earlier refusal.
    QPalette palette = this->palette();
    if (refused)
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    indicator_->setPalette(palette);
}

void BrokerControls::showNote(const QString &text, bool warning) {
    note_->setText(text);
    note_->setAccessibleName(text);
    note_->setToolTip(text);
    QPalette palette = this->palette();
    if (warning)
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
    note_->setPalette(palette);
    // The name shown for identify has the room while it lasts.
    note_->setVisible(!text.isEmpty() && !identifyEnd_.isActive());
}

void BrokerControls::showIdentify(const QString &name) {
    identify_->setText(name);
    identify_->setAccessibleName(tr("This is %1").arg(name));
    identify_->setToolTip(tr("Identified over the broker: this program's robot is %1").arg(name));
    identify_->show();
    note_->hide();
    // Starting a running timer begins its interval anew, so a second identify after 3 s is shown
    // for another full 5 s.
    identifyEnd_.start();
}

void BrokerControls::showDriver(const QString &driver, bool remoteAllowed) {
    // The switch and the driver label are created together, so this one test covers driver_ too.
    if (!remote_)
        return;
    driver_->setText(driver);
    // Shown as it is without telling the operator's handler again.
    const QSignalBlocker quiet(remote_);
    // A changed state would make the button emit toggled, which the constructor passes on as
    // remoteToggled.
    remote_->setChecked(remoteAllowed);
    remote_->setToolTip(remoteAllowed
                            ? tr("Remote driving allowed: commands on the drive topic drive the "
                                 "robot. The drive pad or its keys take it back; press (Ctrl+E) "
                                 "to lock the remote side out.")
                            : tr("Remote driving locked out. Press (Ctrl+E) to let the drive "
                                 "topic drive the robot again."));
}
