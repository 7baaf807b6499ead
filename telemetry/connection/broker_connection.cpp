/*
 * Joins a robot session to an MQTT broker in both directions. Outwards, the session's scans,
 * exchanges, status and calibration changes reach the publisher, which gets further values through
 * callbacks. Inwards, messages are sorted by topic into holds, stops, identify requests and drive
 * commands. A hold acts twice: its change stops the robot, and the gate set on the session refuses
 * commands while it lasts. The constructor connects everything before it starts the client, and
 * the destructor takes gate and observers off before the last status goes out. The session is held
 * weakly, since either side may end first.
 */
#include "broker_connection.h"

#include "broker_orders.h"
#include "calibration_file.h"
#include "drive_hold.h"
#include "ha_discovery.h"
#include "mqtt_client.h"
#include "name_guard.h"
#include "remote_drive.h"
#include "robot_session.h"
#include "telemetry_json.h"
#include "telemetry_publisher.h"
#include "version.h"

#include <QElapsedTimer>

// The guard is made in the initialiser list because its instance id is needed at once: in the
// client id, in the will and in the publisher.
BrokerConnection::BrokerConnection(RobotSession &session, const MqttSettings &settings)
    : session_(&session), name_(settings.name), brokerUrl_(settings.broker.text()),
      guard_(std::make_unique<NameGuard>()), hold_(std::make_unique<DriveHold>()) {
    MqttClient::Settings client;
    client.broker = settings.broker;
    // Each program a connection of its own, so that two under one name can see each other
    // (with one client id the broker would have them take the connection from each other).
    client.clientId =
        QStringLiteral("robot-compass-%1-%2").arg(settings.name, guard_->instance().left(8));
    client.login = settings.login;
    client.caFile = settings.caFile;
    // The broker itself publishes the will when the connection breaks without an orderly end, so
    // the status turns to offline even after a crash.
    client.willTopic = TelemetryPublisher::topic(settings.name, "status");
    client.willPayload = telemetry_json::offline(guard_->instance());
    client_ = std::make_unique<MqttClient>(client);

    // The connection may outlive the session (see the header): nothing is read from a session
    // that has gone.
    const QPointer<RobotSession> robot(&session);
    TelemetryPublisher::Sources sources;
    sources.link = [robot] { return robot ? robot->status().linkText() : QString(); };
    sources.port = [robot] { return robot ? robot->device() : QString(); };
    sources.calibration = [robot] {
        return robot ? robot->calibration().record(std::nullopt) : calib::CalibrationRecord{};
    };
    // From the scan itself: the steering takes its reading only after the scan's observers.
    sources.steering = [robot](const ScanValues &scan) -> std::optional<double> {
        if (!robot || !robot->steering().supervisor().active())
            return std::nullopt;
        return robot->steering().steeringHeading(scan.vecAngle,
                                                 steering::Field{scan.adjX, scan.adjY});
    };
    sources.driver = [this, robot] {
        if (robot && robot->steering().supervisor().active())
            return QStringLiteral("steering");
        // Tested at each call and not captured by value: remote_ is made further down, and only
        // with remote driving.
        return remote_ ? remote_->driverText() : QStringLiteral("local");
    };
    sources.automatic = [robot] {
        const bool active = robot && robot->steering().supervisor().active();
        return active ? robot->steering().supervisor().stateText() : QString();
    };
    sources.verdict = calibrationVerdict(session.calibration());
    // The publisher is given the client by reference; publisher_ is declared after client_, so it
    // is destroyed first. Keep that order of the members.
    publisher_ =
        std::make_unique<TelemetryPublisher>(*client_, settings.name, settings.rateHz, sources);
    publisher_->setInstance(guard_->instance());
    // The lambdas below may keep this raw pointer: the publisher is also the context of their
    // connections, so Qt drops these when it is destroyed.
    TelemetryPublisher *publisher = publisher_.get();
    steering::SteeringControl &steering = session.steering();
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
    session.run().addScanObserver(publisher_.get());
    session.run().addExchangeObserver(publisher_.get());
    connect(&session.status(), &StatusModel::changed, publisher_.get(),
            &TelemetryPublisher::statusChanged);
    connect(&session.calibration(), &CalibrationInUse::changed, publisher_.get(),
            &TelemetryPublisher::calibrationChanged);
    connect(client_.get(), &MqttClient::stateChanged, this, &BrokerConnection::brokerStateChanged);

    // The orders every program takes, with or without --mqtt-drive.
    const QString statusTopic = publisher_->topic("status");
    client_->subscribe(statusTopic);
    client_->subscribe(publisher_->topic("hold"));
    client_->subscribe(allTopic("hold"));
    // For these topics too the broker is asked not to send what it retains. The hold topics above
    // are subscribed without that, because there the retained message is the state itself.
    client_->subscribe(publisher_->topic("stop"), false);
    client_->subscribe(allTopic("stop"), false);
    client_->subscribe(publisher_->topic("identify"), false);
    connect(client_.get(), &MqttClient::messagesReceived, this, &BrokerConnection::onMessages);
    // Each connection begins a new round: the hold forgets which of its topics have spoken, and
    // once the guard has seen this program's own status, retainedDone() ends a hold the broker did
    // not send again.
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
    session.setDriveGate([this](const QString &body, CommandKind kind) {
        // An empty answer lets the command pass; any other text refuses it, goes back to the
        // session as the reason and is told as an event.
        const QString why = hold_->refusal(body, kind);
        if (!why.isEmpty())
            gateRefused(body, why);
        return why;
    });

    if (settings.drive) {
        // With the session gone the command fails and *why is left as it was.
        const auto sink = [robot](const RemoteDrive::Command &command, QString *why) {
            return robot && robot->drive(DriveSource::Remote,
                                         QStringLiteral("remote %1").arg(command.client),
                                         command.body(), command.stop, why);
        };
        const auto speeds = [robot] {
            const RobotSession::Speeds speeds = robot ? robot->speeds() : RobotSession::Speeds{};
            return RemoteDrive::Speeds{speeds.move, speeds.turn};
        };
        remote_ = std::make_unique<RemoteDrive>(sink, speeds, settings.deadmanMs);
        connect(remote_.get(), &RemoteDrive::happened, publisher_.get(),
                &TelemetryPublisher::publishEvent);
        // A key or button refused while held has taken nothing back.
        connect(&session, &RobotSession::localDriveTaken, remote_.get(), [this] {
            if (!hold_->held())
                remote_->localControlTaken();
        });
        connect(remote_.get(), &RemoteDrive::changed, this, &BrokerConnection::driverChanged);
        connect(remote_.get(), &RemoteDrive::changed, publisher_.get(),
                &TelemetryPublisher::statusChanged);
        // What is retained on the drive topic never drives: the broker is asked not to send it.
        client_->subscribe(publisher_->topic("drive"), false);
    }
    if (settings.homeAssistant) {
        const QList<ha_discovery::Message> discovery =
            ha_discovery::messages(settings.name, QString::fromLatin1(build_info::version));
        // The list is built once, as it depends on name and version alone, and sent again at every
        // connection.
        connect(client_.get(), &MqttClient::connected, this, [this, discovery] {
            for (const ha_discovery::Message &message : discovery)
                client_->publish(message.topic, message.payload, true);
        });
    }
    // Started last, so that the first connected signal and the first messages find every handler,
    // the gate and remote_ in place.
    client_->start();
}

// The returned function keeps its cache behind a shared pointer, so copies of it use the same fit
// and the same clock.
std::function<QString()> BrokerConnection::calibrationVerdict(const CalibrationInUse &control) {
    // A fit of the samples costs a few milliseconds: made again only when they have changed,
    // and at most every few seconds.
    struct Fit {
        std::vector<calib::Point> points;
        int saturated = -1;
        QElapsedTimer age;
        QString verdict;
    };
    auto fit = std::make_shared<Fit>();
    return [calibration = QPointer<const CalibrationInUse>(&control), fit] {
        // With the calibration gone the last verdict stays, empty if there never was one. A young
        // verdict is returned without a look at the samples: those changed 2 s after a check count
        // from the first call at 5 s or later.
        if (!calibration || (fit->age.isValid() && fit->age.elapsed() < kVerdictRefitMs))
            return fit->verdict;
        std::vector<calib::Point> points = calibration->points();
        const int saturated = calibration->saturatedCount();
        // The clock is not valid before the first check, which forces a fit even when there are no
        // points yet.
        if (!fit->age.isValid() || points != fit->points || saturated != fit->saturated) {
            fit->verdict = calib::verdictName(calib::analyse(points, {}, saturated).verdict);
            fit->points = std::move(points);
            fit->saturated = saturated;
        }
        // Restarted also when nothing has changed, so that copying and comparing the points is
        // limited to once per interval as well as the fit.
        fit->age.start();
        return fit->verdict;
    };
}

// The session may live on: its gate holds this object and its run holds the publisher, so both
// must be taken off before the members are destroyed. If the session went first, there is nothing
// to undo.
BrokerConnection::~BrokerConnection() {
    if (session_) {
        session_->setDriveGate({});
        session_->run().removeScanObserver(publisher_.get());
        session_->run().removeExchangeObserver(publisher_.get());
    }
    // A broker discards the will at an orderly disconnect, so the same offline payload is handed
    // over here explicitly.
    client_->finish(publisher_->topic("status"), telemetry_json::offline(guard_->instance()));
}

QString BrokerConnection::allTopic(const char *leaf) {
    return TelemetryPublisher::topic(QStringLiteral("all"), leaf);
}

void BrokerConnection::onMessages(const QList<MqttMessage> &messages) {
    // The orders first, in order; then the drive commands of the same read, so that a stop or
    // a hold overtakes every drive command that came with it.
    QList<RemoteDrive::Message> drives;
    // An empty leaf gives the prefix that the topics of one name share. For a program named r1,
    // robot-compass/r1/hold is cut down to hold, and the chain below compares leaves only.
    const QString own = TelemetryPublisher::topic(name_, "");
    const QString all = allTopic("");
    for (const MqttMessage &message : messages) {
        const bool mine = message.topic.startsWith(own);
        if (!mine && !message.topic.startsWith(all))
            continue;
        const QString leaf = message.topic.mid(mine ? own.size() : all.size());
        // Drive, status and identify count only on the program's own topics; a hold or a stop is
        // taken from the topics for all programs too.
        if (leaf == QLatin1String("drive") && mine) {
            drives.append({message.payload, message.retained});
        } else if (leaf == QLatin1String("status") && mine) {
            guard_->statusMessage(message.payload, message.retained);
        } else if (leaf == QLatin1String("hold")) {
            // Passed on whether retained or not: the retained copy is how a new connection learns
            // of a hold set earlier. An empty payload must get here as well, since it ends the
            // hold.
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
    // Without remote driving the collected commands are dropped.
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
    // Refusals at 0, 300, 700 and 1100 ms: the first is told alone, the next two are only counted,
    // and the fourth brings the count to 3, so its event speaks of 2 more.
    const int more = std::exchange(refusedSinceEvent_, 0) - 1;
    QString text = tr("\"%1\" refused: %2").arg(body, why);
    if (more > 0)
        text += tr(" (and %1 more commands before it in the last second)").arg(more);
    publisher_->publishEvent(QStringLiteral("refused"), text);
}

// A stop is a single act: unlike a hold it leaves nothing in the gate, so a later command is not
// refused on its account. Session, event and status line all get the same words.
void BrokerConnection::stopOrder(const QByteArray &payload) {
    const QString text = broker_orders::stoppedText(broker_orders::senderName(payload));
    if (remote_)
        remote_->stopped();
    if (session_)
        session_->stopFrom(tr("broker"), text);
    publisher_->publishEvent(QStringLiteral("stopped"), text);
    lastOrder_ = text;
    emit noteChanged();
}

// Runs also when a held robot gets another holder, which stops it again and tells a new event. The
// gate refuses by then, because DriveHold stores its state before it signals.
void BrokerConnection::holdChanged() {
    if (hold_->held()) {
        const QString text = hold_->text();
        if (remote_)
            remote_->stopped();
        if (session_)
            session_->stopFrom(tr("broker"), text);
        publisher_->publishEvent(QStringLiteral("held"), text);
        lastOrder_.clear();
    } else {
        // Replaces the words of a stop that came during the hold, so that an older order does not
        // reappear in the status line.
        lastOrder_ = tr("the hold over the broker has ended");
        publisher_->publishEvent(QStringLiteral("released"), lastOrder_);
    }
    emit noteChanged();
}

void BrokerConnection::identify() {
    emit identifyRequested(name_);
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
        // An empty text lifts the block.
        remote_->setBlocked(conflict ? tr("another program is online under the name %1").arg(name_)
                                     : QString());
    }
    // While the conflict lasts noteText() words it itself, so only its end has to be stored.
    lastOrder_ = conflict ? QString() : text;
    emit noteChanged();
}

// A hold goes before a conflict, and a conflict before the last order. With both a hold and a
// conflict only the hold shows; when it is released, the conflict's text appears and not that of
// the release.
QString BrokerConnection::noteText() const {
    if (hold_->held())
        return hold_->text();
    if (guard_->conflict())
        return tr("another program is online under the name %1").arg(name_);
    return lastOrder_;
}

// Only the states that last warn; a past stop or release is a plain note.
bool BrokerConnection::noteWarns() const {
    return hold_->held() || guard_->conflict();
}

// Empty without remote driving, whereas the published driver then reads "local".
QString BrokerConnection::driverText() const {
    return remote_ ? remote_->driverText() : QString();
}

bool BrokerConnection::remoteAllowed() const {
    return remote_ && remote_->allowed();
}

void BrokerConnection::setRemoteAllowed(bool allowed) {
    if (remote_)
        remote_->setAllowed(allowed);
}
