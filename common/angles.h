#pragma once

#include <cmath>

// Angle arithmetic for every layer, in degrees. Bearings are measured from +y towards +x and
// lie in 0 .. 360 (not including 360); a difference between two of them lies in
// -180 .. 180 (not including 180), so half a turn is always -180, whichever way it is met.
namespace angles {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;

constexpr double degToRad(double degrees) {
    return degrees * kDegToRad;
}
constexpr double radToDeg(double radians) {
    return radians / kDegToRad;
}

// Degrees in 0 .. 360 (not including 360).
inline double wrap360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0)
        d += 360.0;
    // A tiny negative angle wraps to 360 in double: that is 0.
    return d >= 360.0 ? 0.0 : d + 0.0;
}

// Degrees in -180 .. 180 (not including 180): the short way round from one bearing to another.
inline double wrap180(double degrees) {
    return wrap360(degrees + 180.0) - 180.0;
}

// Bearing of the vector (x, y): degrees from +y towards +x, 0 .. 360. A zero vector has none
// and is taken as 0.
inline double bearingOf(double x, double y) {
    if (x == 0 && y == 0)
        return 0;
    return wrap360(radToDeg(std::atan2(x, y)));
}

} // namespace angles
