#pragma once

#include <QString>

// The robot's two drive commands' bodies, as every source of driving spells them.
namespace drivebody {

// "=" left "," right in plain decimal: minus sign when negative, no plus, no leading zeros.
inline QString speeds(long long left, long long right) {
    return QStringLiteral("=%1,%2").arg(left).arg(right);
}

// Stop both wheels.
inline QString stop() {
    return QStringLiteral("s");
}

} // namespace drivebody
