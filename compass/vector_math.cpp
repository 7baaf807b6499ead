#include "vector_math.h"

#include "angles.h"

#include <cmath>

float VectorBearing(float x, float y) {
    const double dx = x, dy = y;
    // A zero vector has no direction; it is recorded as north. NaN has none either.
    if ((dx == 0 && dy == 0) || std::isnan(dx) || std::isnan(dy))
        return 0.0f;
    if (std::abs(dx) * 0.0001 > std::abs(dy))
        return dx > 0 ? 90.0f : 270.0f;
    // The plot's bearing keeps its own formula (arctangent of x/y, single precision, and
    // due east or west once y is under a ten-thousandth of x) so that the readouts and the
    // degree table land exactly where they always have; the calibration and the steering use
    // angles::bearingOf, which differs from it by under a thousandth of a degree.
    double a = angles::radToDeg(std::atan(dx / dy));
    if (std::isnan(a)) // both components infinite
        return 0.0f;
    if (dy < 0)
        a += 180;
    while (a >= 360)
        a -= 360;
    while (a < 0)
        a += 360;
    float bearing = static_cast<float>(a);
    // Just below 360 in double can round up to 360 in single; keep the result below 360
    // (it still lands in degree 359, as every bearing from 359.5 on does).
    if (bearing >= 360.0f)
        bearing = std::nextafter(360.0f, 0.0f);
    return bearing + 0.0f; // no -0
}

float VectorLength(float x, float y) {
    const double dx = x, dy = y;
    const double squared = dx * dx + dy * dy;
    // ln(0) is -inf; a zero vector simply has no length.
    if (squared == 0)
        return 0.0f;
    return static_cast<float>(std::exp(std::log(squared) / 2));
}
