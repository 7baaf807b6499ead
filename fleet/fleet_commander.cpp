/*
 * Links the fleet model to the broker and sends commands to the robots. Incoming messages go
 * straight to the model; outgoing commands all pass through send(), which asks the rights first,
 * publishes, and files the message id in pending_. The broker's answer comes back later to
 * onAnswer(), which finds the command by that id and updates the rights. Each new connection
 * starts with probe(), which learns the rights afresh.
 */
#include "fleet_commander.h"

#include <QElapsedTimer>

namespace {

// Starts at 0 on the first call and is untouched by changes to the system's time. It never goes
// negative, which the model relies on: there a negative time means not heard.
qint64 monotonicMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

FleetCommander::FleetCommander(Settings settings, QObject *parent)
    : QObject(parent), settings_(std::move(settings)), model_(&monotonicMs) {
    MqttClient::Settings client;
    client.broker = settings_.broker;
    // A broker drops an existing connection when another client arrives with the same id, so two
    // views running at once need different names.
    client.clientId = QStringLiteral("robot-compass-fleet-%1").arg(settings_.name);
    client.login = settings_.login;
    client.caFile = settings_.caFile;
    client_ = std::make_unique<MqttClient>(client);
    for (const QString &filter : fleet_topics::subscriptions())
        client_->subscribe(filter);
    // All connections are made before start(), so no early message or answer is missed.
    connect(client_.get(), &MqttClient::messageReceived, &model_, &FleetModel::handleMessage);
    connect(client_.get(), &MqttClient::publishAnswered, this, &FleetCommander::onAnswer);
    connect(client_.get(), &MqttClient::stateChanged, this, &FleetCommander::stateChanged);
    connect(client_.get(), &MqttClient::connected, this, &FleetCommander::probe);
}

FleetCommander::~FleetCommander() = default;

void FleetCommander::start() {
    client_->start();
}

void FleetCommander::probe() {
    rights_.reset();
    // Each command once, to the view's own name, which no robot answers to: the broker's
    // answer says whether this login may send it (the ACL looks at the topic only).
    for (const fleet_topics::Command command :
         {fleet_topics::Command::Stop, fleet_topics::Command::Hold,
          fleet_topics::Command::Identify}) {
        const int id = client_->publishAcknowledged(
            fleet_topics::commandTopic(settings_.name, command), QByteArray(), false);
        // A negative id means nothing was sent, so no answer will come. The empty text marks a
        // probe, whose refusal changes the rights without a message to the user.
        if (id >= 0)
            pending_.insert(id, {command, QString()});
    }
}

bool FleetCommander::send(fleet_topics::Command command, const QString &robot,
                          const QByteArray &payload, bool retain, const QString &what) {
    if (!rights_.mayTry(command)) {
        say(tr("%1 not sent: %2").arg(what, rights_.why(command)));
        return false;
    }
    const int id =
        client_->publishAcknowledged(fleet_topics::commandTopic(robot, command), payload, retain);
    if (id < 0) {
        say(tr("%1 not sent: the broker is %2").arg(what, client_->stateText()));
        return false;
    }
    // True means only that the command was handed over; a refusal by the broker can still follow
    // in onAnswer().
    pending_.insert(id, {command, what});
    say(tr("%1 sent").arg(what));
    return true;
}

bool FleetCommander::stop(const QString &robot) {
    const QString what = robot == fleet_topics::kAll ? tr("Stop all") : tr("Stop to %1").arg(robot);
    return send(fleet_topics::Command::Stop, robot, fleet_topics::byPayload(settings_.name), false,
                what);
}

bool FleetCommander::identify(const QString &robot) {
    return send(fleet_topics::Command::Identify, robot, fleet_topics::byPayload(settings_.name),
                false, tr("Identify to %1").arg(robot));
}

bool FleetCommander::toggleHold(const QString &robot) {
    const int index = model_.indexOf(robot);
    // A robot the model does not know counts as not held, so the first toggle holds it. A hold on
    // all robots does not show in held, so it does not turn this into a release.
    return hold(robot, index < 0 || !model_.robots().at(index).held);
}

bool FleetCommander::hold(const QString &robot, bool on) {
    // Retained, so that it outlasts the robot's program and the broker; the empty retained
    // message clears it.
    return send(fleet_topics::Command::Hold, robot,
                on ? fleet_topics::byPayload(settings_.name) : QByteArray(), true,
                on ? tr("Hold on %1").arg(robot) : tr("Release of %1").arg(robot));
}

void FleetCommander::onAnswer(int id, int reasonCode, const QString &reason) {
    const auto at = pending_.find(id);
    if (at == pending_.end())
        return;
    // Copied, because erasing the entry would leave a reference dangling.
    const Pending pending = at.value();
    pending_.erase(at);
    rights_.answered(pending.command, reasonCode, reason);
    // In MQTT 5, codes from 0x80 up are failures. 0x10, no matching subscribers, is below that, so
    // a command to an absent robot is not reported as refused.
    if (!pending.what.isEmpty() && reasonCode >= 0x80)
        say(tr("%1 refused by the broker: %2").arg(pending.what, reason));
}

void FleetCommander::say(const QString &text) {
    // Stored before the signal, so a slot that calls lastMessage() gets the new text.
    lastMessage_ = text;
    emit message(text);
}
