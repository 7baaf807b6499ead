#pragma once

#include <cmath>
#include <optional>
#include <vector>

// Plane geometry for the sensor's field vectors, in the host's frame (x right, y up), in
// sensor units. Angles of axes are degrees counter-clockwise from +x; bearings are degrees
// from +y towards +x, as everywhere else in the program.
namespace calib {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point &o) const { return !(*this == o); }
};

// A 2x2 matrix acting on column vectors (x, y).
struct Matrix2 {
    double xx = 1, xy = 0, yx = 0, yy = 1;

    Point apply(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
    Matrix2 operator*(const Matrix2 &o) const {
        return {xx * o.xx + xy * o.yx, xx * o.xy + xy * o.yy, yx * o.xx + yy * o.yx,
                yx * o.xy + yy * o.yy};
    }
    double determinant() const { return xx * yy - xy * yx; }
    bool isIdentity() const { return xx == 1 && xy == 0 && yx == 0 && yy == 1; }
    // Rotation by degrees counter-clockwise.
    static Matrix2 rotation(double degrees);
    // Scales sx along the axis at degrees and sy across it: R(deg) diag(sx, sy) R(-deg).
    static Matrix2 scaling(double sx, double sy, double degrees);
};

// Bearing of a vector, degrees from +y towards +x, 0 <= result < 360.
double bearingOf(Point v);

struct Circle {
    Point centre;
    double radius = 0;
};

// An ellipse by its centre, semi-axes (major >= minor) and the angle of the major axis.
struct Ellipse {
    Point centre;
    double major = 0, minor = 0;
    double angle = 0; // degrees counter-clockwise from +x, 0 <= angle < 180

    double axisRatio() const { return major / minor; }
    double meanRadius() const { return (major + minor) / 2; }
    // The symmetric map of the unit circle onto this ellipse (centre aside).
    Matrix2 shape() const { return Matrix2::scaling(major, minor, angle); }
    // The symmetric matrix that maps the ellipse, centre removed, onto a circle of the mean
    // radius: the soft-iron correction.
    Matrix2 toCircle() const {
        return Matrix2::scaling(meanRadius() / major, meanRadius() / minor, angle);
    }
};

} // namespace calib
