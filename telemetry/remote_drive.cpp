#include "remote_drive.h"

#include "drive_body.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>

QString RemoteDrive::Command::body() const {
    return stop ? drivebody::stop() : drivebody::speeds(left, right);
}

RemoteDrive::RemoteDrive(Sink sink, std::function<Speeds()> speeds, int deadmanMs, QObject *parent)
    : QObject(parent), sink_(std::move(sink)), speeds_(std::move(speeds)) {
    deadman_.setSingleShot(true);
    deadman_.setTimerType(Qt::PreciseTimer);
    deadman_.setInterval(deadmanMs);
    connect(&deadman_, &QTimer::timeout, this, &RemoteDrive::onDeadman);
}

std::optional<RemoteDrive::Command> RemoteDrive::parse(const QByteArray &payload,
                                                       const Speeds &speeds, QString *why) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = tr("not a JSON object");
        return std::nullopt;
    }
    QJsonObject object = document.object();
    Command command;
    if (object.contains(QLatin1String("client"))) {
        if (!object.value(QLatin1String("client")).isString()) {
            *why = tr("\"client\" must be a text");
            return std::nullopt;
        }
        command.client = object.take(QLatin1String("client")).toString().left(64);
    }
    QStringList keys = object.keys();
    keys.sort();
    const auto number = [&](const char *key, double limit, double *value) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (!v.isDouble() || !std::isfinite(v.toDouble()) || std::fabs(v.toDouble()) > limit) {
            *why = tr("\"%1\" must be a number from %2 to %3")
                       .arg(QLatin1String(key))
                       .arg(-limit)
                       .arg(limit);
            return false;
        }
        *value = v.toDouble();
        return true;
    };
    if (keys == QStringList{QStringLiteral("stop")}) {
        if (object.value(QLatin1String("stop")) != QJsonValue(true)) {
            *why = tr("\"stop\" must be true");
            return std::nullopt;
        }
        command.stop = true;
        return command;
    }
    if (keys == QStringList{QStringLiteral("left"), QStringLiteral("right")}) {
        double left = 0, right = 0;
        if (!number("left", kMaxWheel, &left) || !number("right", kMaxWheel, &right))
            return std::nullopt;
        if (left != std::floor(left) || right != std::floor(right)) {
            *why = tr("wheel speeds must be whole numbers");
            return std::nullopt;
        }
        command.left = static_cast<int>(left);
        command.right = static_cast<int>(right);
        return command;
    }
    if (keys == QStringList{QStringLiteral("angular"), QStringLiteral("linear")}) {
        double v = 0, w = 0;
        if (!number("linear", 1, &v) || !number("angular", 1, &w))
            return std::nullopt;
        double left = v * speeds.move - w * speeds.turn;
        double right = v * speeds.move + w * speeds.turn;
        // Scaled together, so that the curve driven stays the one asked for.
        const double largest = std::max(std::fabs(left), std::fabs(right));
        if (largest > kMaxWheel) {
            left *= kMaxWheel / largest;
            right *= kMaxWheel / largest;
        }
        command.left = static_cast<int>(std::lround(left));
        command.right = static_cast<int>(std::lround(right));
        return command;
    }
    *why = tr("expected {\"left\": L, \"right\": R}, {\"stop\": true} or "
              "{\"linear\": v, \"angular\": w}");
    return std::nullopt;
}

void RemoteDrive::handleMessage(const QByteArray &payload) {
    QString why;
    const std::optional<Command> command = parse(payload, speeds_(), &why);
    if (!command) {
        emit happened(QStringLiteral("refused"), tr("drive message refused: %1").arg(why));
        return;
    }
    const QString from = command->client.isEmpty() ? tr("unnamed client") : command->client;
    if (!command->stop && !allowed_) {
        emit happened(QStringLiteral("refused"),
                      tr("drive command from %1 refused: remote driving is locked out until the "
                         "operator presses \"Remote\"")
                          .arg(from));
        return;
    }
    // The command's time runs from its arrival: the sink may wait for the robot's reply
    // (and the deadman may end the command meanwhile, from inside that wait).
    const bool wasDriving = deadman_.isActive();
    const bool newDriver = !wasDriving || driver_ != from;
    if (command->stop) {
        deadman_.stop();
        driver_.clear();
    } else {
        driver_ = from;
        deadman_.start();
    }
    if (!sink_(*command)) {
        deadman_.stop();
        driver_.clear();
        emit happened(QStringLiteral("refused"),
                      tr("drive command from %1 refused: the link is not open").arg(from));
        if (wasDriving)
            emit changed();
        return;
    }
    if (command->stop) {
        // Stopped: there is nothing left for the deadman to end.
        if (wasDriving)
            emit changed();
    } else if (newDriver) {
        emit happened(QStringLiteral("remote-driving"), tr("%1 drives the robot").arg(from));
        emit changed();
    }
}

void RemoteDrive::onDeadman() {
    driver_.clear();
    Command stop;
    stop.stop = true;
    sink_(stop);
    emit happened(QStringLiteral("deadman"),
                  tr("no drive command for %1 ms: the robot was stopped").arg(deadman_.interval()));
    emit changed();
}

void RemoteDrive::localControlTaken() {
    const bool wasAllowed = allowed_;
    allowed_ = false;
    // The operator's command has replaced the remote one: no "s" follows it.
    deadman_.stop();
    driver_.clear();
    if (wasAllowed) {
        emit happened(QStringLiteral("local-control"),
                      tr("the operator took the robot back: remote driving is locked out"));
        emit changed();
    }
}

void RemoteDrive::setAllowed(bool allowed) {
    if (allowed == allowed_)
        return;
    allowed_ = allowed;
    if (!allowed) {
        // Switched off while driving: stop now rather than after the deadman.
        if (deadman_.isActive()) {
            deadman_.stop();
            Command stop;
            stop.stop = true;
            sink_(stop);
        }
        driver_.clear();
    }
    emit happened(allowed ? QStringLiteral("remote-allowed") : QStringLiteral("remote-locked"),
                  allowed ? tr("the operator allows remote driving")
                          : tr("the operator locked remote driving out"));
    emit changed();
}

QString RemoteDrive::driverText() const {
    if (deadman_.isActive())
        return tr("remote: %1").arg(driver_);
    return allowed_ ? tr("local") : tr("local (remote locked out)");
}
