#pragma once

#include <cmath>

namespace steering {

// Degrees in -180 .. 180: the short way round from one heading to another.
inline double wrap180(double degrees) {
    double d = std::fmod(degrees + 180.0, 360.0);
    if (d < 0)
        d += 360.0;
    return d - 180.0;
}

// Degrees in 0 .. 360 (not including 360).
inline double wrap360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360.0;
    return d >= 360.0 ? 0.0 : d;
}

} // namespace steering
