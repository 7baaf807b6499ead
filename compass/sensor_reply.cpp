/*
 * Checks a reply's prefix and length once, then reads its six bytes by fixed position and joins
 * them in pairs, high byte first, into the heading and two signed values.
 */
#include "sensor_reply.h"

std::int16_t HexNibble(QChar c) {
    int code = c.unicode();
    if (code >= 'a' && code <= 'f')
        code += 'A' - 'a';
    if (code >= '0' && code <= '9')
        return static_cast<std::int16_t>(code - '0');
    if (code >= 'A' && code <= 'F')
        return static_cast<std::int16_t>(code - 'A' + 10);
    // Any other character counts as 0, so a garbled digit alters the value rather than rejecting
    // the reply.
    return 0;
}

std::int16_t HexByte(QStringView twoChars) {
    const std::int16_t high = twoChars.size() > 0 ? HexNibble(twoChars[0]) : 0;
    const std::int16_t low = twoChars.size() > 1 ? HexNibble(twoChars[1]) : 0;
    return static_cast<std::int16_t>(16 * high + low);
}

namespace {

constexpr int kReplyLength = 19;

// Byte n (1..6) sits in the two characters that begin at position 3n (counted from 1); the
// reply is known to hold them.
int byteAt(const QString &reply, int n) {
    // Byte 1 is at indices 2 and 3, byte 6 at 17 and 18, the last that kReplyLength guarantees.
    return 16 * HexNibble(reply[3 * n - 1]) + HexNibble(reply[3 * n]);
}

std::int16_t twosComplement(int high, int low) {
    int value = high * 256 + low;
    // Bytes 255 and 254 give 65534, which becomes -2.
    if (value >= 32768)
        value -= 65536;
    return static_cast<std::int16_t>(value);
}

} // namespace

std::optional<SensorFields> decodeSensorReply(const QString &reply) {
    if (!reply.startsWith(QLatin1String("i:")) || reply.size() < kReplyLength)
        return std::nullopt;
    SensorFields fields;
    fields.headingTenths = byteAt(reply, 1) * 256 + byteAt(reply, 2);
    fields.s1 = twosComplement(byteAt(reply, 3), byteAt(reply, 4));
    fields.s2 = twosComplement(byteAt(reply, 5), byteAt(reply, 6));
    return fields;
}
