/*
 * Turns messages from the broker's drive topic into robot commands and keeps a remote command in
 * force only while the deadman timer runs. A batch goes through parse() and the lock-out and age
 * rules to take(), which sets the timer and hands the command to the sink. The running timer is
 * itself the mark that a remote client drives, so the paths that end the driving leave it stopped
 * and the driver's name empty. lastStopMs_ carries the time of a stop over to later batches.
 */
#include "remote_drive.h"

#include "drive_body.h"
#include "json_keys.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cmath>

QString RemoteDrive::Command::body() const {
    return stop ? drivebody::stop() : drivebody::speeds(left, right);
}

RemoteDrive::RemoteDrive(Sink sink, std::function<Speeds()> speeds, int deadmanMs, QObject *parent)
    : QObject(parent), sink_(std::move(sink)), speeds_(std::move(speeds)), deadmanMs_(deadmanMs),
      clock_([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    deadman_.setSingleShot(true);
    // A coarse timer may be off by five percent, which is 25 ms on a deadman time of 500 ms.
    deadman_.setTimerType(Qt::PreciseTimer);
    deadman_.setInterval(deadmanMs);
    connect(&deadman_, &QTimer::timeout, this, &RemoteDrive::onDeadman);
}

// why must point to a string; it is written only on a refusal. The optional fields are taken out
// first, so the keys left over must be exactly one of the three forms, and an unknown extra key is
// refused.
std::optional<RemoteDrive::Command> RemoteDrive::parse(const QByteArray &payload,
                                                       const Speeds &speeds, QString *why) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        *why = tr("not a JSON object");
        return std::nullopt;
    }
    // A parsed object holds one value per key, so a repeat shows only in the raw payload.
    // Unchecked, one of the two values would be driven without a word.
    if (const std::optional<QString> twice = duplicateKey(payload)) {
        *why = tr("the key \"%1\" is given twice").arg(*twice);
        return std::nullopt;
    }
    QJsonObject object = document.object();
    Command command;
    if (object.contains(QLatin1String("client"))) {
        if (!object.value(QLatin1String("client")).isString()) {
            *why = tr("\"client\" must be a text");
            return std::nullopt;
        }
        // Taken out, or the comparison of the remaining keys below would fail. The cut bounds the
        // status and event texts that carry the name.
        command.client = object.take(QLatin1String("client")).toString().left(64);
    }
    if (object.contains(QLatin1String("time"))) {
        const QJsonValue time = object.take(QLatin1String("time"));
        if (time.isDouble() && std::isfinite(time.toDouble())) {
            command.timeMs = static_cast<qint64>(std::llround(time.toDouble()));
        } else {
            // A text without "Z" or an offset is read as local time and refused, because the
            // sender's time zone is not known here.
            const QDateTime when = QDateTime::fromString(time.toString(), Qt::ISODateWithMs);
            if (!time.isString() || !when.isValid() || when.timeSpec() == Qt::LocalTime) {
                *why = tr("\"time\" must be milliseconds since 1970 UTC, or ISO 8601 with "
                          "\"Z\" or an offset");
                return std::nullopt;
            }
            command.timeMs = when.toMSecsSinceEpoch();
        }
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
        // With move 10 and turn 4, v = 1 and w = 1 give left 6 and right 14, a forward curve to
        // the left.
        double left = v * speeds.move - w * speeds.turn;
        double right = v * speeds.move + w * speeds.turn;
        // Scaled together, so that the curve driven stays the one asked for.
        const double largest = std::max(std::fabs(left), std::fabs(right));
        if (largest > kMaxWheel) {
            // With move 25 and turn 4, v = w = 1 give 21 and 29; times 25/29 they become 18.1 and
            // 25, sent as 18 and 25. largest is above kMaxWheel here, so it is not zero.
            left *= kMaxWheel / largest;
            right *= kMaxWheel / largest;
        }
        // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3, the same forwards and
        // backwards.
        command.left = static_cast<int>(std::lround(left));
        command.right = static_cast<int>(std::lround(right));
        return command;
    }
    *why = tr("expected {\"left\": L, \"right\": R}, {\"stop\": true} or "
              "{\"linear\": v, \"angular\": w}");
    return std::nullopt;
}

// Both limits are inclusive: with a deadman time of 500 ms, ages of 500 and -500 pass and 501 is
// refused. A command without a time is refused here, which is why handleMessages() can read timeMs
// afterwards without a check.
QString RemoteDrive::staleness(const Command &command, qint64 nowMs) const {
    if (!command.timeMs)
        return tr("it has no \"time\" (when it was sent, milliseconds since 1970 UTC), so "
                  "its age is not known");
    const qint64 age = nowMs - *command.timeMs;
    if (age > deadmanMs_)
        return tr("it was sent %1 ms ago, longer ago than the deadman time (%2 ms)")
            .arg(age)
            .arg(deadmanMs_);
    if (-age > deadmanMs_)
        return tr("its \"time\" is %1 ms ahead of this computer's clock: the two clocks must "
                  "agree (NTP)")
            .arg(-age);
    return QString();
}

// However many messages a batch holds, at most one stop and then one drive command reach the sink,
// and the messages refused here share a single event.
void RemoteDrive::handleMessages(const QList<Message> &messages) {
    const qint64 now = clock_();
    const Speeds speeds = speeds_();
    std::optional<Command> stop, drive;
    int refusals = 0;
    QString lastRefusal;
    const auto refuse = [&](const QString &text) {
        ++refusals;
        lastRefusal = text;
    };
    for (const Message &message : messages) {
        if (message.retained) {
            refuse(tr("a retained drive message is never obeyed (clear it with an empty "
                      "retained message)"));
            continue;
        }
        QString why;
        const std::optional<Command> command = parse(message.payload, speeds, &why);
        if (!command) {
            refuse(tr("drive message refused: %1").arg(why));
            continue;
        }
        if (command->stop) {
            // Every drive command before it is void; it goes first.
            drive.reset();
            // A stop skips the blocking, lock-out and age rules below. Drive commands later in the
            // batch are then measured against now: with now at 10000, one sent at 9990 is dropped
            // and one sent at 10000 is kept.
            stop = command;
            continue;
        }
        const QString from = command->client.isEmpty() ? tr("unnamed client") : command->client;
        QString rule = blocked_;
        if (rule.isEmpty() && !allowed_)
            rule = tr("remote driving is locked out until the operator presses \"Remote\"");
        if (rule.isEmpty())
            rule = staleness(*command, now);
        if (!rule.isEmpty()) {
            refuse(tr("drive command from %1 refused: %2").arg(from, rule));
            continue;
        }
        // Sent before a stop arrived: the stop overtakes it. Only the newest one counts.
        if (*command->timeMs < (stop ? now : lastStopMs_))
            continue;
        drive = command;
    }
    if (stop) {
        // Kept for later batches: a drive command with an earlier time that arrives late is
        // dropped without a refusal. It is set before take(), so it holds even if the sink cannot
        // send the stop.
        lastStopMs_ = now;
        take(*stop, now);
    }
    if (drive)
        take(*drive, now);
    if (refusals == 1)
        emit happened(QStringLiteral("refused"), lastRefusal);
    else if (refusals > 1)
        emit happened(QStringLiteral("refused"),
                      tr("%1 drive messages refused; the last: %2").arg(refusals).arg(lastRefusal));
}

void RemoteDrive::take(const Command &command, qint64 nowMs) {
    const QString from = command.client.isEmpty() ? tr("unnamed client") : command.client;
    // The command's time runs from when it was sent: the sink may wait for the robot's reply
    // (and the deadman may end the command meanwhile, from inside that wait).
    const bool wasDriving = deadman_.isActive();
    // A client repeating its command every 100 ms is announced once; another client, or the same
    // one after a stop or a deadman, is announced again.
    const bool newDriver = !wasDriving || driver_ != from;
    if (command.stop) {
        deadman_.stop();
        driver_.clear();
    } else {
        driver_ = from;
        const qint64 age = std::max<qint64>(0, nowMs - command.timeMs.value_or(nowMs));
        // A command sent 120 ms ago has 380 of its 500 ms left. One dated ahead of the clock
        // counts as age 0 and gets no more than the full time. An age of exactly 500 passes
        // staleness(), and the lower bound turns the 0 left into 1 ms.
        deadman_.start(static_cast<int>(std::max<qint64>(1, deadmanMs_ - age)));
    }
    QString why;
    if (!sink_(command, &why)) {
        deadman_.stop();
        driver_.clear();
        emit happened(QStringLiteral("refused"),
                      tr("drive command from %1 refused: %2")
                          .arg(from, why.isEmpty() ? tr("the link is not open") : why));
        if (wasDriving)
            emit changed();
        return;
    }
    if (command.stop) {
        // Stopped: there is nothing left for the deadman to end.
        if (wasDriving)
            emit changed();
    } else if (newDriver) {
        emit happened(QStringLiteral("remote-driving"), tr("%1 drives the robot").arg(from));
        emit changed();
    }
}

// Unlike a stop in take(), this one does not go through the sink.
void RemoteDrive::stopped() {
    lastStopMs_ = clock_();
    const bool wasDriving = deadman_.isActive();
    deadman_.stop();
    driver_.clear();
    if (wasDriving)
        emit changed();
}

// The timer is single-shot and already inactive on entry, so the next accepted drive command is
// announced as a new driver.
void RemoteDrive::onDeadman() {
    driver_.clear();
    Command stop;
    stop.stop = true;
    QString why;
    sink_(stop, &why);
    emit happened(QStringLiteral("deadman"),
                  tr("no drive command for %1 ms: the robot was stopped").arg(deadmanMs_));
    emit changed();
}

// Repeated calls tell of the lock-out once: later ones find allowed_ false and emit nothing until
// setAllowed(true).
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
            // Stopped before the sink is called: should the sink wait for a reply, the deadman
            // cannot fire in that wait and send a second stop.
            deadman_.stop();
            Command stop;
            stop.stop = true;
            QString why;
            sink_(stop, &why);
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
