/*
 * Ties the main window to an MQTT broker in both directions. Outwards, a publisher observes scans
 * and exchanges and asks for link, calibration, steering and driver texts through functions.
 * Inwards, messages are sorted by topic into status for the name guard, holds, stops, identify and
 * drive commands. A hold acts through one gate set on the robot session, which remote commands
 * pass as well. The constructor starts the client last, once signals and subscriptions are in
 * place. Window and connection may end in either order, so the window is held by a guarded
 * pointer.
 */
#include "broker_connection.h"

#include "broker_controls.h"
#include "broker_orders.h"
#include "calibration_file.h"
#include "drive_hold.h"
#include "form1.h"
#include "ha_discovery.h"
#include "mqtt_client.h"
#include "name_guard.h"
#include "remote_drive.h"
#include "status_line.h"
#include "steering_link.h"
#include "telemetry_json.h"
#include "telemetry_publisher.h"
#include "version.h"

#include <QApplication>
#include <QElapsedTimer>

BrokerConnection::BrokerConnection(Form1 &form, const MqttSettings &settings, const PortMap &ports)
    : form_(&form), ports_(ports), name_(settings.name), guard_(std::make_unique<NameGuard>()),
      hold_(std::make_unique<DriveHold>()) {
    MqttClient::Settings client;
    client.broker = settings.broker;
    // Each program a connection of its own, so that two under one name can see each other
    // (with one client id the broker would have them take the connection from each other).
    client.clientId =
        QStringLiteral("robot-compass-%1-%2").arg(settings.name, guard_->instance().left(8));
    client.login = settings.login;
    client.caFile = settings.caFile;
    // The will is what the broker publishes for us when the connection breaks without a goodbye.
    // It carries our instance, as the farewell in the destructor does, so that two programs under
    // one name can be told apart.
    client.willTopic = TelemetryPublisher::topic(settings.name, "status");
    client.willPayload = telemetry_json::offline(guard_->instance());
    client_ = std::make_unique<MqttClient>(client);

    Form1 *window = &form;
    TelemetryPublisher::Sources sources;
    sources.link = [window] { return window->statusModel().linkText(); };
    sources.port = [window] { return window->session().device(); };
    sources.calibration = [window] { return window->calibration().record(std::nullopt); };
    steering::SteeringControl &steering = form.steering().control();
    // From the scan itself: the steering takes its reading only after the scan's observers.
    sources.steering = [&steering](const ScanValues &scan) -> std::optional<double> {
        if (!steering.supervisor().active())
            return std::nullopt;
        return steering.steeringHeading(scan.vecAngle, steering::Field{scan.adjX, scan.adjY});
    };
    // Automatic steering outranks the remote side here. remote_ is created further down, and only
    // with settings.drive, so it is looked up through this at each call; its value taken now would
    // be null for good.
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
    publisher_->setInstance(guard_->instance());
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
    // The form gets plain pointers to the publisher; the destructor takes both back before the
    // publisher goes.
    form.addScanObserver(publisher_.get());
    form.addExchangeObserver(publisher_.get());
    connect(&form.statusModel(), &StatusModel::changed, publisher_.get(),
            &TelemetryPublisher::statusChanged);
    connect(&form.calibration(), &CalibrationInUse::changed, publisher_.get(),
            &TelemetryPublisher::calibrationChanged);

    controls_ = new BrokerControls(settings.broker.text(), settings.drive);
    form.statusLine()->addPermanentControl(controls_);
    connect(client_.get(), &MqttClient::stateChanged, this, &BrokerConnection::showBroker);
    // stateChanged tells of changes only, so the state at the start is drawn by hand.
    showBroker();

    // The orders every program takes, with or without --mqtt-drive.
    const QString statusTopic = publisher_->topic("status");
    client_->subscribe(statusTopic);
    client_->subscribe(publisher_->topic("hold"));
    client_->subscribe(allTopic("hold"));
    // Stop and identify are asked for without what is retained; onMessages drops a retained one
    // all the same.
    client_->subscribe(publisher_->topic("stop"), false);
    client_->subscribe(allTopic("stop"), false);
    client_->subscribe(publisher_->topic("identify"), false);
    connect(client_.get(), &MqttClient::messagesReceived, this, &BrokerConnection::onMessages);
    connect(client_.get(), &MqttClient::connected, this, [this] {
        guard_->connectionStarted();
        hold_->connectionStarted();
    });
    // Our status comes back after what the broker retains on the topics subscribed before it.
    connect(guard_.get(), &NameGuard::ownStatusSeen, hold_.get(), &DriveHold::retainedDone);
    connect(guard_.get(), &NameGuard::republish, publisher_.get(),
            &TelemetryPublisher::republishStatus);
    connect(guard_.get(), &NameGuard::conflictChanged, this, &BrokerConnection::conflictChanged);
    connect(hold_.get(), &DriveHold::changed, this, &BrokerConnection::holdChanged);
    // The one gate every command to the robot passes, whatever drives it.
    form.session().setDriveGate([this](const QString &body, CommandKind kind) {
        // An empty reason lets the command through; any other text refuses it and goes back to the
        // session. Remote commands come here too, through session().drive() in the sink below.
        const QString why = hold_->refusal(body, kind);
        if (!why.isEmpty())
            gateRefused(body, why);
        return why;
    });

    // remote_ stays null without settings.drive, which is why each use outside this block tests it
    // first.
    if (settings.drive) {
        const auto sink = [window](const RemoteDrive::Command &command, QString *why) {
            return window->session().drive(DriveSource::Remote,
                                           QStringLiteral("remote %1").arg(command.client),
                                           command.body(), command.stop, why);
        };
        const auto speeds = [window] {
            const RobotSession::Speeds speeds = window->session().speeds();
            return RemoteDrive::Speeds{speeds.move, speeds.turn};
        };
        remote_ = std::make_unique<RemoteDrive>(sink, speeds, settings.deadmanMs);
        connect(remote_.get(), &RemoteDrive::happened, publisher_.get(),
                &TelemetryPublisher::publishEvent);
        // A key or button refused while held has taken nothing back.
        connect(&form.session(), &RobotSession::localDriveTaken, remote_.get(), [this] {
            if (!hold_->held())
                remote_->localControlTaken();
        });
        connect(controls_, &BrokerControls::remoteToggled, remote_.get(), &RemoteDrive::setAllowed);
        // The switch and the allowed state set each other: remoteToggled goes to setAllowed, and
        // changed comes back to showDriver. showDriver blocks the switch's signals while it sets
        // it, so the circle ends there.
        const auto showDriver = [this] {
            controls_->showDriver(remote_->driverText(), remote_->allowed());
        };
        connect(remote_.get(), &RemoteDrive::changed, controls_, showDriver);
        connect(remote_.get(), &RemoteDrive::changed, publisher_.get(),
                &TelemetryPublisher::statusChanged);
        showDriver();
        // What is retained on the drive topic never drives: the broker is asked not to send it.
        client_->subscribe(publisher_->topic("drive"), false);
    }
    showNote();
    if (settings.homeAssistant) {
        const QList<ha_discovery::Message> discovery =
            ha_discovery::messages(settings.name, QString::fromLatin1(build_info::version));
        connect(client_.get(), &MqttClient::connected, this, [this, discovery] {
            for (const ha_discovery::Message &message : discovery)
                client_->publish(message.topic, message.payload, true);
        });
    }
    // Last, so that no state change, message or connected signal can come before its handler is in
    // place.
    client_->start();
}

// Gives a function that works out the verdict on demand and keeps it. Asked at 0 s it fits; at 3 s
// it returns the kept text without looking; at 6 s it compares the samples and fits only if they
// differ. It holds control by reference, so control must outlive it.
std::function<QString()> BrokerConnection::calibrationVerdict(const CalibrationInUse &control) {
    // A fit of the samples costs a few milliseconds: made again only when they have changed,
    // and at most every few seconds.
    struct Fit {
        std::vector<calib::Point> points;
        int saturated = -1;
        QElapsedTimer age;
        QString verdict;
    };
    // Shared because a std::function may be copied: the copies then use one kept verdict.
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
        // Restarted after a mere comparison too, so the points are next fetched no sooner than 5 s
        // from now.
        fit->age.start();
        return fit->verdict;
    };
}

BrokerConnection::~BrokerConnection() {
    // The gate captures this, and the observers are plain pointers to the publisher, so all three
    // must be taken out of a window that lives on. If the window went first, form_ is null and
    // there is nothing to take back.
    if (form_) {
        form_->session().setDriveGate({});
        form_->removeScanObserver(publisher_.get());
        form_->removeExchangeObserver(publisher_.get());
    }
    // A broker drops the will after an orderly disconnect, so the offline status is handed over
    // here as well.
    client_->finish(publisher_->topic("status"), telemetry_json::offline(guard_->instance()));
}

QString BrokerConnection::allTopic(const char *leaf) {
    return TelemetryPublisher::topic(QStringLiteral("all"), leaf);
}

void BrokerConnection::onMessages(const QList<MqttMessage> &messages) {
    // The orders first, in order; then the drive commands of the same read, so that a stop or
    // a hold overtakes every drive command that came with it.
    QList<RemoteDrive::Message> drives;
    // An empty leaf gives the prefix to cut off. For a robot named R1, "robot-compass/R1/stop"
    // leaves "stop"; the slash that ends the prefix keeps R1 from taking what is meant for R10.
    const QString own = TelemetryPublisher::topic(name_, "");
    const QString all = allTopic("");
    for (const MqttMessage &message : messages) {
        const bool mine = message.topic.startsWith(own);
        if (!mine && !message.topic.startsWith(all))
            continue;
        const QString leaf = message.topic.mid(mine ? own.size() : all.size());
        if (leaf == QLatin1String("drive") && mine) {
            drives.append({message.payload, message.retained});
        } else if (leaf == QLatin1String("status") && mine) {
            guard_->statusMessage(message.payload, message.retained);
        } else if (leaf == QLatin1String("hold")) {
            // Must stand before the retained test below: a hold is a state, and one retained by
            // the broker has to count for a program that has just connected.
            hold_->holdMessage(mine ? DriveHold::Scope::Robot : DriveHold::Scope::All,
                               message.payload);
        } else if (message.retained) {
            // A stop or identify is an order of the moment, not a state: one left on the topic
            // is not obeyed at every start and reconnection.
            continue;
        } else if (leaf == QLatin1String("stop")) {
            stopOrder(message.payload);
        } else if (leaf == QLatin1String("identify") && mine) {
            identify();
        }
    }
    if (remote_ && !drives.isEmpty())
        remote_->handleMessages(drives);
}

void BrokerConnection::gateRefused(const QString &body, const QString &why) {
    // A pad or a key held down refuses many commands a second: told at most once a second,
    // with how many there were.
    ++refusedSinceEvent_;
    if (refusedClock_.isValid() && refusedClock_.elapsed() < 1000)
        return;
    refusedClock_.start();
    // Refusals within the second are only counted. If 4 were kept back, the next one told makes
    // the count 5, and 5 - 1 gives "4 more"; a lone refusal gives 0 and no addition.
    const int more = std::exchange(refusedSinceEvent_, 0) - 1;
    QString text = tr("\"%1\" refused: %2").arg(body, why);
    if (more > 0)
        text += tr(" (and %1 more commands before it in the last second)").arg(more);
    publisher_->publishEvent(QStringLiteral("refused"), text);
}

// Leaves hold_ as it is, so the gate judges the next command as before; a hold, by contrast, goes
// on refusing.
void BrokerConnection::stopOrder(const QByteArray &payload) {
    const QString text = broker_orders::stoppedText(broker_orders::senderName(payload));
    if (remote_)
        remote_->stopped();
    if (form_)
        form_->session().stopFrom(tr("broker"), text);
    publisher_->publishEvent(QStringLiteral("stopped"), text);
    lastOrder_ = text;
    showNote();
}

void BrokerConnection::holdChanged() {
    if (hold_->held()) {
        const QString text = hold_->text();
        // The gate only refuses new commands; a drive already under way has to be stopped here.
        if (remote_)
            remote_->stopped();
        if (form_)
            form_->session().stopFrom(tr("broker"), text);
        publisher_->publishEvent(QStringLiteral("held"), text);
        lastOrder_.clear();
    } else {
        lastOrder_ = tr("the hold over the broker has ended");
        publisher_->publishEvent(QStringLiteral("released"), lastOrder_);
    }
    showNote();
}

void BrokerConnection::identify() {
    if (controls_)
        controls_->showIdentify(name_);
    if (form_) {
        QApplication::alert(form_, BrokerControls::kIdentifyMs);
        form_->raise();
    }
    publisher_->publishEvent(QStringLiteral("identified"),
                             tr("%1 was shown in the status line").arg(name_));
}

void BrokerConnection::conflictChanged(bool conflict) {
    const QString text =
        conflict ? tr("another program is online under the name %1: neither takes remote drive "
                      "commands until one is renamed (--mqtt-name)")
                       .arg(name_)
                 : tr("no other program is online under the name %1 any more").arg(name_);
    publisher_->publishEvent(
        conflict ? QStringLiteral("name-conflict") : QStringLiteral("name-conflict-ended"), text);
    if (remote_) {
        remote_->setBlocked(conflict ? tr("another program is online under the name %1").arg(name_)
                                     : QString());
    }
    lastOrder_ = conflict ? QString() : text;
    showNote();
}

// The first that applies wins: a hold, then a name conflict, then the last order, which may be
// empty. With both in force the hold's text shows, and the conflict comes forward when the hold
// ends.
QString BrokerConnection::noteText() const {
    if (hold_->held())
        return hold_->text();
    if (guard_->conflict())
        return tr("another program is online under the name %1").arg(name_);
    return lastOrder_;
}

void BrokerConnection::showNote() {
    if (controls_)
        controls_->showNote(noteText(), hold_->held() || guard_->conflict());
}

void BrokerConnection::showBroker() {
    // The controls go with the window's status line and may be gone before this object, which
    // carries on without them.
    if (!controls_)
        return;
    controls_->showBroker(client_->stateText(), client_->state() == MqttClient::State::Connected,
                          client_->state() == MqttClient::State::Refused);
}
