#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>

// Decoding of the sensor's reply body "i:HH HH HH HH HH HH" (separators not examined).
std::int16_t HexNibble(QChar c);
// Two characters; a missing character counts as 0.
std::int16_t HexByte(QStringView twoChars);

struct SensorFields {
    int headingTenths = 0; // b1*256 + b2, unsigned
    std::int16_t s1 = 0;   // b3*256 + b4, two's complement
    std::int16_t s2 = 0;   // b5*256 + b6, two's complement
};

// The fields of a sensor reply, or nothing when the body does not begin with "i:" or is
// shorter than the 19 characters that hold the six bytes.
std::optional<SensorFields> decodeSensorReply(const QString &reply);
