#pragma once

#include "broker_connection.h"
#include "broker_controls.h"

#include <QObject>
#include <QPointer>

class Form1;

// The broker in the program: the main window's session on the broker, with its controls in
// the window's status line ("Broker", "Remote", who drives, the note, identify), and the
// window flashed and raised when the broker asks which robot this is. It may end before the
// window or after it.
class BrokerLink : public QObject {
    Q_OBJECT
public:
    BrokerLink(Form1 &form, const MqttSettings &settings);
    ~BrokerLink() override;

    BrokerConnection &connection() { return connection_; }
    BrokerControls *controls() const { return controls_.data(); }

private:
    void showBroker();
    void showNote();
    void showDriver();

    BrokerConnection connection_;
    QPointer<Form1> form_;
    QPointer<BrokerControls> controls_; // in the status line: goes with the window
};
