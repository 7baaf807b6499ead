#pragma once

#include <QLabel>
#include <QToolButton>
#include <QWidget>

// The broker's part of the main window's status line: the "Broker" indicator (connected,
// connecting, refused with the broker's reason), and with remote driving the "Remote" switch
// (pressed: the remote side may drive) and who drives now. They only show and forward.
class BrokerControls : public QWidget {
    Q_OBJECT
public:
    BrokerControls(const QString &brokerUrl, bool remoteDriving, QWidget *parent = nullptr);

    void showBroker(const QString &state, bool connected, bool refused);
    void showDriver(const QString &driver, bool remoteAllowed);

    QLabel *indicator() const { return indicator_; }
    QToolButton *remoteSwitch() const { return remote_; } // null without remote driving
    QLabel *driver() const { return driver_; }

signals:
    void remoteToggled(bool allowed);

private:
    QString url_;
    QLabel *indicator_ = nullptr;
    QToolButton *remote_ = nullptr;
    QLabel *driver_ = nullptr;
};
