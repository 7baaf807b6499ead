/*
 * Builds rotation and scaling matrices from degrees; scaling turns its axis onto x, stretches
 * there and turns back, the rightmost factor acting first.
 */
#include "geometry.h"

#include "angles.h"

namespace calib {

Matrix2 Matrix2::rotation(double degrees) {
    const double c = std::cos(angles::degToRad(degrees)), s = std::sin(angles::degToRad(degrees));
    return {c, -s, s, c};
}

Matrix2 Matrix2::scaling(double sx, double sy, double degrees) {
    return rotation(degrees) * Matrix2{sx, 0, 0, sy} * rotation(-degrees);
}

double bearingOf(Point v) {
    return angles::bearingOf(v.x, v.y);
}

} // namespace calib
