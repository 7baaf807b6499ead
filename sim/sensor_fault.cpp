/*
 * Alters a compass reading once a set time has passed since the first drive command.
 * driveCommanded starts that clock; read passes the model's sample through until the time is up
 * and gives a faulty one afterwards. Each result is kept, healthy or not, so that a frozen sensor
 * has a sample to repeat.
 */
#include "sensor_fault.h"

#include <QStringList>
#include <cmath>

std::optional<SensorFault> SensorFault::parse(const QString &text, QString *why) {
    const QStringList parts = text.split(QLatin1Char(','));
    bool ok = false;
    // ok stays false unless there are exactly two parts, so "frozen" and "frozen,1,2" fail the
    // same test as a bad number.
    const double after = parts.size() == 2 ? parts[1].trimmed().toDouble(&ok) : 0.0;
    const QString kind = parts.value(0).trimmed();
    Kind k = Kind::None;
    for (Kind candidate : {Kind::Frozen, Kind::Jumping, Kind::WrongWay})
        if (kind == QLatin1String(name(candidate)))
            k = candidate;
    if (k == Kind::None || !ok || !std::isfinite(after) || after < 0 || after > 1e6) {
        if (why)
            *why = QStringLiteral("\"%1\" is not KIND,SECONDS with KIND frozen, jumping or "
                                  "wrong-way and the seconds from 0 to 1000000")
                       .arg(text);
        return std::nullopt;
    }
    return SensorFault(k, after);
}

const char *SensorFault::name(Kind kind) {
    switch (kind) {
    case Kind::Frozen:
        return "frozen";
    case Kind::Jumping:
        return "jumping";
    case Kind::WrongWay:
        return "wrong-way";
    case Kind::None:
        break;
    }
    return "none";
}

void SensorFault::driveCommanded(double now) {
    if (!firstDrive_)
        firstDrive_ = now;
}

SensorSample SensorFault::read(const SensorSample &model, double trueHeading,
                               const ModelSettings &settings, double now) {
    // With after_ 5 and the first drive at 12 s, readings fail from 17 s on.
    const bool failing = kind_ != Kind::None && firstDrive_ && now - *firstDrive_ >= after_;
    if (failing && !started_) {
        started_ = true;
        mirror_ = trueHeading;
    }
    SensorSample out = model;
    if (failing) {
        switch (kind_) {
        case Kind::Frozen:
            if (haveLast_)
                out = last_;
            break;
        case Kind::Jumping:
            out = sensorReading(std::uniform_real_distribution<double>(0, 360)(rng_), settings);
            break;
        case Kind::WrongWay:
            // Mirrored about the heading at the first failing read: with mirror_ 90, a robot at
            // 100 reads 80.
            out = sensorReading(2 * mirror_ - trueHeading, settings);
            break;
        case Kind::None:
            break;
        }
    }
    last_ = out;
    haveLast_ = true;
    return out;
}
