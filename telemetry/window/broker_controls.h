#pragma once

#include <QLabel>
#include <QTimer>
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
    // What the broker did to the robot last, or what holds it ("held by teacher over the
    // broker"); warning: shown in red. Empty hides it.
    void showNote(const QString &text, bool warning);
    // The robot's name, large and highlighted, for kIdentifyMs: "which robot is mine?"
    void showIdentify(const QString &name);
    static constexpr int kIdentifyMs = 5000;

    QLabel *indicator() const { return indicator_; }
    QToolButton *remoteSwitch() const { return remote_; } // null without remote driving
    QLabel *driver() const { return driver_; }
    QLabel *note() const { return note_; }
    QLabel *identify() const { return identify_; }

signals:
    void remoteToggled(bool allowed);

private:
    QString url_;
    QLabel *indicator_ = nullptr;
    QToolButton *remote_ = nullptr;
    QLabel *driver_ = nullptr;
    QLabel *note_ = nullptr;
    QLabel *identify_ = nullptr;
    QTimer identifyEnd_;
};
