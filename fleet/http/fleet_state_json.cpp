/*
 * Gathers the model, the rights and the broker client's state into one compact JSON text for the
 * fleet view. It only reads from the commander, and the message is passed in by the caller.
 */
#include "fleet_state_json.h"

#include "fleet_commander.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray fleetStateJson(FleetCommander &commander, const QString &message) {
    const FleetModel &model = commander.model();
    QJsonArray robots;
    for (const RobotState &r : model.robots()) {
        // A negative lastHeardMs stands for a robot not heard yet; it goes out as a flag of its
        // own beside the ready-made "heard" text.
        QJsonObject robot{{QStringLiteral("name"), r.name},
                          {QStringLiteral("online"), r.online},
                          {QStringLiteral("silent"), model.silent(r)},
                          {QStringLiteral("link"), r.link},
                          {QStringLiteral("verdict"), r.verdict},
                          {QStringLiteral("driver"), r.driver},
                          {QStringLiteral("automatic"), r.automatic},
                          {QStringLiteral("held"), r.held},
                          {QStringLiteral("heldBy"), r.heldBy},
                          {QStringLiteral("heard"), model.heardText(r)},
                          {QStringLiteral("neverHeard"), r.lastHeardMs < 0}};
        // The three optional readings are left out while unknown, so a reader must test for the
        // key: a bearing of 0 is sent and means north, a missing one means not known.
        if (r.bearing)
            robot.insert(QStringLiteral("bearing"), *r.bearing);
        if (r.scansPerS)
            robot.insert(QStringLiteral("scansPerS"), *r.scansPerS);
        if (r.readingShare)
            robot.insert(QStringLiteral("readingShare"), *r.readingShare);
        robots.append(robot);
    }
    QJsonObject rights;
    using fleet_topics::Command;
    // Each key carries the text of why() for its command. The pairs are listed by hand, so a
    // further command needs its own pair here.
    for (const auto &[command, key] :
         {std::pair{Command::Stop, "stop"}, std::pair{Command::Hold, "hold"},
          std::pair{Command::Identify, "identify"}})
        rights.insert(QLatin1String(key), commander.rights().why(command));
    const QJsonObject state{
        {QStringLiteral("type"), QStringLiteral("state")},
        {QStringLiteral("broker"), QStringLiteral("%1 as %2: %3")
                                       .arg(commander.client().settings().broker.text(),
                                            commander.name(), commander.client().stateText())},
        {QStringLiteral("allHeld"), model.allHeld()},
        {QStringLiteral("allHeldBy"), model.allHeldBy()},
        {QStringLiteral("refused"), rights},
        {QStringLiteral("message"), message},
        {QStringLiteral("robots"), robots}};
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}
