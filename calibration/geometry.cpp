/*
 * Turns degrees into matrices and vectors into degrees, folding the resulting angles into fixed
 * ranges.
 */
#include "geometry.h"

namespace calib {

namespace {
const double kDegToRad = 4.0 * std::atan(1.0) / 180.0;
} // namespace

Matrix2 Matrix2::rotation(double degrees) {
    const double c = std::cos(degrees * kDegToRad), s = std::sin(degrees * kDegToRad);
    return {c, -s, s, c};
}

Matrix2 Matrix2::scaling(double sx, double sy, double degrees) {
    return rotation(degrees) * Matrix2{sx, 0, 0, sy} * rotation(-degrees);
}

double bearingOf(Point v) {
    double a = std::atan2(v.x, v.y) / kDegToRad;
    if (a < 0)
        a += 360;
    // Adding 360 to a tiny negative angle can round to exactly 360, which has to become 0.
    return a >= 360 ? 0 : a;
}

double wrapDifference(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d > 180)
        d -= 360;
    else if (d < -180)
        d += 360;
    return d;
}

} // namespace calib
