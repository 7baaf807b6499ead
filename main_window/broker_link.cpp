/*
 * Puts a broker connection into the main window: the connection's signals redraw the controls in
 * the status line, the switch goes back as setRemoteAllowed, and an identify request flashes and
 * raises the window. The show methods take no arguments and read the connection afresh, so they
 * serve both the signals and the first drawing.
 */
#include "broker_link.h"

#include "broker_controls.h"
#include "form1.h"
#include "mqtt_client.h"
#include "status_line.h"

#include <QApplication>

BrokerLink::BrokerLink(Form1 &form, const MqttSettings &settings)
    : connection_(form.session(), settings), form_(&form) {
    controls_ = new BrokerControls(connection_.brokerUrl(), connection_.remoteDriving());
    // A row of its own: the broker's state, who drives, the note and identify need room.
    form.statusLine()->addRow(controls_);
    connect(&connection_, &BrokerConnection::brokerStateChanged, this, &BrokerLink::showBroker);
    connect(&connection_, &BrokerConnection::noteChanged, this, &BrokerLink::showNote);
    connect(&connection_, &BrokerConnection::driverChanged, this, &BrokerLink::showDriver);
    connect(controls_, &BrokerControls::remoteToggled, &connection_,
            &BrokerConnection::setRemoteAllowed);
    connect(&connection_, &BrokerConnection::identifyRequested, this, [this](const QString &name) {
        if (controls_)
            controls_->showIdentify(name);
        if (form_) {
            QApplication::alert(form_, BrokerControls::kIdentifyMs);
            form_->raise();
        }
    });
    // Whatever the connection settled before its signals were connected is drawn here once, the
    // driver only where remote driving gives it a place.
    showBroker();
    showNote();
    if (connection_.remoteDriving())
        showDriver();
}

BrokerLink::~BrokerLink() = default;

void BrokerLink::showBroker() {
    // The controls may have been deleted with the window while the connection lives on.
    if (!controls_)
        return;
    const MqttClient &client = connection_.client();
    controls_->showBroker(client.stateText(), client.state() == MqttClient::State::Connected,
                          client.state() == MqttClient::State::Refused);
}

void BrokerLink::showNote() {
    if (controls_)
        controls_->showNote(connection_.noteText(), connection_.noteWarns());
}

void BrokerLink::showDriver() {
    if (controls_)
        controls_->showDriver(connection_.driverText(), connection_.remoteAllowed());
}
