/*
 * Ties the main window to an MQTT broker. The window's scans, exchanges and state changes go to
 * the publisher, which gets functions for reading the window's state and publishes through the
 * client. With driving enabled, messages on the drive topic go the other way: through the remote
 * drive and the sink into the window's driveFrom(). The constructor sets all of this up before it
 * starts the client, and the destructor takes the publisher out of the window's observer lists
 * before it is freed.
 */
#include "broker_connection.h"

#include "broker_controls.h"
#include "calibration_file.h"
#include "form1.h"
#include "ha_discovery.h"
#include "mqtt_client.h"
#include "remote_drive.h"
#include "status_line.h"
#include "steering_link.h"
#include "telemetry_json.h"
#include "telemetry_publisher.h"
#include "version.h"

#include <QElapsedTimer>
#include <QLineEdit>

BrokerConnection::BrokerConnection(Form1 &form, const MqttSettings &settings, const PortMap &ports)
    : form_(&form), ports_(ports) {
    MqttClient::Settings client;
    client.broker = settings.broker;
    // One connection per robot name: a second program under the same name takes it over.
    client.clientId = QStringLiteral("robot-compass-%1").arg(settings.name);
    client.login = settings.login;
    client.caFile = settings.caFile;
    // The broker publishes the will itself when the connection breaks without a proper disconnect,
    // so the status topic turns to offline even after a crash; the destructor hands over the same
    // payload on an ordinary end.
    client.willTopic = TelemetryPublisher::topic(settings.name, "status");
    client.willPayload = telemetry_json::offline();
    client_ = std::make_unique<MqttClient>(client);

    Form1 *window = &form;
    TelemetryPublisher::Sources sources;
    sources.link = [window] { return window->statusModel().linkText(); };
    sources.port = [this, window] {
        const std::optional<int> port = LinkSession::portNumber(window->Module1Port->text());
        return port ? ports_.deviceFor(*port) : QString();
    };
    sources.calibration = [window] { return window->calibration().record(std::nullopt); };
    steering::SteeringControl &steering = form.steering().control();
    // From the scan itself: the steering takes its reading only after the scan's observers.
    sources.steering = [&steering](const ScanValues &scan) -> std::optional<double> {
        if (!steering.supervisor().active())
            return std::nullopt;
        return steering.steeringHeading(scan.vecAngle, steering::Field{scan.adjX, scan.adjY});
    };
    // Asked at call time, because remote_ is created further down and stays null when driving is
    // not enabled; the answer is then "local". An active steering comes before both.
    sources.driver = [this, &steering] {
        if (steering.supervisor().active())
            return QStringLiteral("steering");
        return remote_ ? remote_->driverText() : QStringLiteral("local");
    };
    sources.automatic = [&steering] {
        return steering.supervisor().active() ? steering.supervisor().stateText() : QString();
    };
    sources.verdict = calibrationVerdict(form.calibration());
    publisher_ =
        std::make_unique<TelemetryPublisher>(*client_, settings.name, settings.rateHz, sources);
    TelemetryPublisher *publisher = publisher_.get();
    connect(&steering.supervisor(), &steering::SteeringSupervisor::started, publisher,
            [publisher](const QString &what) {
                publisher->publishEvent(QStringLiteral("steering-started"), what);
                publisher->statusChanged();
            });
    connect(&steering.supervisor(), &steering::SteeringSupervisor::ended, publisher,
            [publisher](const QString &outcome) {
                publisher->publishEvent(QStringLiteral("steering-ended"), outcome);
                publisher->statusChanged();
            });
    form.addScanObserver(publisher_.get());
    form.addExchangeObserver(publisher_.get());
    connect(&form.statusModel(), &StatusModel::changed, publisher_.get(),
            &TelemetryPublisher::statusChanged);
    connect(&form.calibration(), &CalibrationControl::changed, publisher_.get(),
            &TelemetryPublisher::calibrationChanged);

    controls_ = new BrokerControls(settings.broker.text(), settings.drive);
    form.statusLine()->addPermanentControl(controls_);
    connect(client_.get(), &MqttClient::stateChanged, this, &BrokerConnection::showBroker);
    showBroker();

    if (settings.drive) {
        // driveFrom() returns false while the drive pad is disabled, and the sink passes that
        // back. It does not emit driveTaken, so a remote command does not take control away from
        // the remote side itself.
        const auto sink = [window](const RemoteDrive::Command &command) {
            return window->driveFrom(QStringLiteral("remote %1").arg(command.client),
                                     command.body(), command.stop);
        };
        const auto speeds = [window] {
            return RemoteDrive::Speeds{window->moveSpeed, window->turnSpeed};
        };
        remote_ = std::make_unique<RemoteDrive>(sink, speeds, settings.deadmanMs);
        connect(remote_.get(), &RemoteDrive::happened, publisher_.get(),
                &TelemetryPublisher::publishEvent);
        connect(&form, &Form1::driveTaken, remote_.get(), &RemoteDrive::localControlTaken);
        connect(controls_, &BrokerControls::remoteToggled, remote_.get(), &RemoteDrive::setAllowed);
        const auto showDriver = [this] {
            controls_->showDriver(remote_->driverText(), remote_->allowed());
        };
        connect(remote_.get(), &RemoteDrive::changed, controls_, showDriver);
        connect(remote_.get(), &RemoteDrive::changed, publisher_.get(),
                &TelemetryPublisher::statusChanged);
        showDriver();
        const QString driveTopic = TelemetryPublisher::topic(settings.name, "drive");
        connect(client_.get(), &MqttClient::messageReceived, remote_.get(),
                [this, driveTopic](const QString &topic, const QByteArray &payload) {
                    if (topic == driveTopic)
                        remote_->handleMessage(payload);
                });
        client_->subscribe(driveTopic);
    }
    if (settings.homeAssistant) {
        const QList<ha_discovery::Message> discovery =
            ha_discovery::messages(settings.name, QString::fromLatin1(build_info::version));
        // Sent on every connected signal, not once, so a broker that has lost the messages gets
        // them again after a reconnect.
        connect(client_.get(), &MqttClient::connected, this, [this, discovery] {
            for (const ha_discovery::Message &message : discovery)
                client_->publish(message.topic, message.payload, true);
        });
    }
    // Last, so that the handlers and the drive subscription are in place before the first state
    // change or message.
    client_->start();
}

std::function<QString()> BrokerConnection::calibrationVerdict(const CalibrationControl &control) {
    // A fit of the samples costs a few milliseconds: made again only when they have changed,
    // and at most every few seconds.
    struct Fit {
        std::vector<calib::Point> points;
        int saturated = -1;
        QElapsedTimer age;
        QString verdict;
    };
    // Shared by the copies of the returned function, so that a copy works on the same cached fit.
    // The control is held by reference and must outlive them all.
    auto fit = std::make_shared<Fit>();
    return [&control, fit] {
        if (fit->age.isValid() && fit->age.elapsed() < kVerdictRefitMs)
            return fit->verdict;
        std::vector<calib::Point> points = control.points();
        const int saturated = control.saturatedCount();
        if (!fit->age.isValid() || points != fit->points || saturated != fit->saturated) {
            fit->verdict = calib::verdictName(calib::analyse(points, {}, saturated).verdict);
            fit->points = std::move(points);
            fit->saturated = saturated;
        }
        // Restarted also when nothing had changed, so the samples are compared at most once per
        // interval. With 5000 ms, a sample added 1 s after a check leaves the old verdict standing
        // for at least 4 s more.
        fit->age.start();
        return fit->verdict;
    };
}

BrokerConnection::~BrokerConnection() {
    // form_ is null once the window is gone, and its lists with it. While it lives, they hold
    // plain pointers that must go before publisher_ is deleted.
    if (form_) {
        form_->removeScanObserver(publisher_.get());
        form_->removeExchangeObserver(publisher_.get());
    }
    client_->finish(publisher_->topic("status"), telemetry_json::offline());
}

void BrokerConnection::showBroker() {
    // The controls may already have gone with the window while the client still reports state
    // changes.
    if (!controls_)
        return;
    controls_->showBroker(client_->stateText(), client_->state() == MqttClient::State::Connected,
                          client_->state() == MqttClient::State::Refused);
}
