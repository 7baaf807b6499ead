/*
 * Builds the telemetry payloads as JSON text, appended to a byte array field by field. Each
 * payload function fills a writer of its own and closes it at the end, so calls share no state.
 * Fields go out in the order of the calls and equal input gives equal bytes, which lets
 * TelemetryPublisher compare whole payloads to see whether anything changed. Optional values that
 * are absent are left out.
 */
#include "telemetry_json.h"

#include <QDateTime>
#include <charconv>
#include <cmath>

namespace telemetry_json {

namespace {

// Builds one object, key by key.
class ObjectWriter {
public:
    ObjectWriter() { out_ += '{'; }

    // A NaN or an infinity is written as null, as JSON has no number for them. The parameter key
    // hides the method key(), hence the call through this.
    template <typename T> ObjectWriter &number(const char *key, T value) {
        this->key(key);
        if constexpr (std::is_floating_point_v<T>) {
            if (!std::isfinite(value)) {
                out_ += "null";
                return *this;
            }
        }
        digits(value);
        return *this;
    }
    ObjectWriter &text(const char *key, const QString &value) {
        this->key(key);
        out_ += '"';
        for (const char c : value.toUtf8()) {
            // char may be signed: without the cast the bytes of a letter such as é (0xC3 0xA9)
            // would be negative, count as below 0x20 and be escaped.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += hex[u >> 4];
                out_ += hex[u & 15];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
        return *this;
    }
    ObjectWriter &time(const char *key, std::int64_t utcMs) {
        // Qt::UTC makes the text end in "Z"; without it the time would be written as local time
        // with no offset.
        return text(key,
                    QDateTime::fromMSecsSinceEpoch(utcMs, Qt::UTC).toString(Qt::ISODateWithMs));
    }
    template <typename T> ObjectWriter &numbers(const char *key, std::initializer_list<T> values) {
        this->key(key);
        out_ += '[';
        bool first = true;
        for (const T value : values) {
            if (!first)
                out_ += ',';
            first = false;
            digits(value);
        }
        out_ += ']';
        return *this;
    }
    // To be called once, as the last step: it closes the object in place, and a second call would
    // add another brace.
    QByteArray done() {
        out_ += '}';
        return out_;
    }

private:
    template <typename T> void digits(T value) {
        // The shortest form of a double takes at most 24 characters and a 64-bit integer at most
        // 20, so there is room for both.
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        out_.append(text, static_cast<qsizetype>(end - text));
    }
    void key(const char *name) {
        // A size of 1 is the opening brace alone, so the first key gets no comma. The name is
        // written as it stands and must need no escaping.
        if (out_.size() > 1)
            out_ += ',';
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    QByteArray out_;
};

} // namespace

QByteArray reading(const ScanValues &scan, std::int64_t utcMs, std::int64_t n,
                   std::optional<double> steering) {
    ObjectWriter object;
    object.time("time", utcMs)
        .number("n", n)
        .number("heading", scan.devHeading)
        .number("s1", static_cast<int>(scan.s1))
        .number("s2", static_cast<int>(scan.s2))
        .number("x", scan.adjX)
        .number("y", scan.adjY)
        .number("bearing", scan.vecAngle);
    if (steering)
        object.number("steering", *steering);
    return object.done();
}

QByteArray status(const QString &link, const QString &port, std::optional<double> scansPerS,
                  const StatusDetails &details, const QString &instance) {
    // No time goes in here: with one, each payload would differ from the last and the publisher
    // would send the status at every sample.
    ObjectWriter object;
    object.text("state", QStringLiteral("online")).text("link", link).text("port", port);
    if (scansPerS)
        object.number("scans_per_s", std::round(*scansPerS * 10) / 10);
    // Two decimals: a share of 2/3 is written as 0.67.
    if (details.readingShare)
        object.number("reading_share", std::round(*details.readingShare * 100) / 100);
    if (!details.driver.isEmpty())
        object.text("driver", details.driver);
    if (!details.automatic.isEmpty())
        object.text("automatic", details.automatic);
    if (!details.verdict.isEmpty())
        object.text("verdict", details.verdict);
    if (!instance.isEmpty())
        object.text("instance", instance);
    return object.done();
}

QByteArray offline(const QString &instance) {
    ObjectWriter object;
    object.text("state", QStringLiteral("offline"));
    if (!instance.isEmpty())
        object.text("instance", instance);
    return object.done();
}

QByteArray calibration(const calib::CalibrationRecord &record) {
    ObjectWriter object;
    object.numbers("offset", {record.offset.x, record.offset.y})
        .numbers("soft-iron-matrix",
                 {record.softIron.xx, record.softIron.xy, record.softIron.yx, record.softIron.yy})
        .text("soft-iron", record.softIronOn ? QStringLiteral("on") : QStringLiteral("off"));
    object.text("device", record.device);
    // What was learned of how the robot moves, under the calibration file's own keys.
    if (const auto &l = record.learned) {
        // The arrays carry no names, so the order of their values is part of the format.
        // startSpeed is cast because the braces must hold one type for T to be deduced.
        object.number("learned-turn-rate", l->ratePerUnit)
            .numbers("learned-start", {double(l->startSpeed), l->startSeconds, l->deadBand})
            .number("learned-lag-seconds", l->lagSeconds)
            .numbers("learned-coast", {l->coastDegrees, l->coastSeconds})
            .number("learned-noise-degrees", l->noiseDegrees)
            .numbers("learned-motors", {l->motorShare, l->motorDegrees, l->motorForwardX,
                                        l->motorForwardY, l->motorBackX, l->motorBackY})
            .number("learned-wheel-bias", l->wheelBias);
    }
    return object.done();
}

QByteArray event(std::int64_t utcMs, const QString &what, const QString &text,
                 std::optional<std::int64_t> count) {
    ObjectWriter object;
    object.time("time", utcMs).text("event", what).text("text", text);
    if (count)
        object.number("count", *count);
    return object.done();
}

} // namespace telemetry_json
