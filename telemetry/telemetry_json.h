#pragma once

#include "calibration_file.h"
#include "scan_values.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

// The payloads of the telemetry topics, one JSON object each. Numbers are written with ASCII
// digits and "." whatever the locale (std::to_chars), single-precision values in the shortest
// form that reads back to the same value; times are UTC, ISO 8601 with milliseconds.
namespace telemetry_json {

// A scan that brought a reading; n counts the readings since the program started, published
// or not, so that a subscriber sees what the rate left out. steering: the heading an
// automatic mode steers to, when one does.
QByteArray reading(const ScanValues &scan, std::int64_t utcMs, std::int64_t n,
                   std::optional<double> steering = std::nullopt);

// The program's state: "online" with the link in words, the device and the scans per second
// of the last second; offline() is the last will. instance: the program's own id, which tells
// two programs under one name apart (left out when empty).
QByteArray status(const QString &link, const QString &port, std::optional<double> scansPerS,
                  const QString &instance = QString());
QByteArray offline(const QString &instance = QString());

// The calibration in use, in the fields of the calibration file.
QByteArray calibration(const calib::CalibrationRecord &record);

// Something that happened: a word for what, a text in words, and a count where there is one.
QByteArray event(std::int64_t utcMs, const QString &what, const QString &text,
                 std::optional<std::int64_t> count = std::nullopt);

} // namespace telemetry_json
