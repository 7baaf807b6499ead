#include "ellipse_fit.h"

#include "angles.h"

#include <algorithm>
#include <array>

namespace calib {

namespace {

constexpr int kMinPoints = 6;
constexpr double kMaxAxisPerSpread = 1e3;

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

Mat3 multiply(const Mat3 &a, const Mat3 &b) {
    Mat3 c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                c[i][j] += a[i][k] * b[k][j];
    return c;
}

Mat3 transpose(const Mat3 &a) {
    Mat3 t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            t[i][j] = a[j][i];
    return t;
}

double determinant(const Mat3 &a) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

std::optional<Mat3> inverse(const Mat3 &a, double scale) {
    const double det = determinant(a);
    // The scatter of unit-spread points: a determinant this small means they are collinear.
    if (!(std::abs(det) > 1e-12 * scale * scale * scale))
        return std::nullopt;
    Mat3 inv{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            inv[i][j] = (a[r0][c0] * a[r1][c1] - a[r0][c1] * a[r1][c0]) / det;
        }
    return inv;
}

Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double norm2(const Vec3 &v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

// Real roots of x^3 + a x^2 + b x + c.
std::vector<double> cubicRoots(double a, double b, double c) {
    const double q = (a * a - 3 * b) / 9;
    const double r = (2 * a * a * a - 9 * a * b + 27 * c) / 54;
    std::vector<double> roots;
    if (r * r < q * q * q) {
        const double t = std::acos(std::clamp(r / std::sqrt(q * q * q), -1.0, 1.0));
        const double m = -2 * std::sqrt(q);
        for (int k = 0; k < 3; ++k)
            roots.push_back(m * std::cos((t + 2 * angles::kPi * k) / 3) - a / 3);
    } else {
        const double big = -std::copysign(std::cbrt(std::abs(r) + std::sqrt(r * r - q * q * q)), r);
        const double small = big != 0 ? q / big : 0;
        roots.push_back(big + small - a / 3);
    }
    return roots;
}

// An eigenvector of a for the eigenvalue lambda: the largest cross product of two rows of
// a - lambda I, which is orthogonal to all three rows.
Vec3 eigenvector(const Mat3 &a, double lambda) {
    Mat3 s = a;
    for (int i = 0; i < 3; ++i)
        s[i][i] -= lambda;
    Vec3 best{};
    for (const auto &[i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        const Vec3 v = cross(s[i], s[j]);
        if (norm2(v) > norm2(best))
            best = v;
    }
    return best;
}

// The conic A x^2 + B xy + C y^2 + D x + E y + F = 0 as centre, axes and angle.
std::optional<Ellipse> geometric(const Vec3 &quadratic, const Vec3 &linear) {
    const double a = quadratic[0], b = quadratic[1], c = quadratic[2];
    const double d = linear[0], e = linear[1], f = linear[2];
    const double disc = 4 * a * c - b * b;
    if (!(disc > 0))
        return std::nullopt;
    const Point centre{(b * e - 2 * c * d) / disc, (b * d - 2 * a * e) / disc};
    const double atCentre = f + (d * centre.x + e * centre.y) / 2;
    // Eigenvalues of the quadratic form [a b/2; b/2 c].
    const double mean = (a + c) / 2;
    const double root = std::hypot((a - c) / 2, b / 2);
    const double low = mean - root, high = mean + root;
    const double majorSq = -atCentre / low, minorSq = -atCentre / high;
    if (!(majorSq > 0) || !(minorSq > 0) || !std::isfinite(majorSq))
        return std::nullopt;
    // The major axis lies along the eigenvector of the smaller eigenvalue (low has the same
    // sign as high; with both negative the larger magnitude is the minor axis's).
    const double lambda = std::abs(low) < std::abs(high) ? low : high;
    const Point v1{b / 2, lambda - a}, v2{lambda - c, b / 2};
    const Point v = std::hypot(v1.x, v1.y) >= std::hypot(v2.x, v2.y) ? v1 : v2;
    double angle = v.x == 0 && v.y == 0 ? 0 : angles::radToDeg(std::atan2(v.y, v.x));
    angle = std::fmod(angle + 360, 180.0);
    Ellipse ellipse;
    ellipse.centre = centre;
    ellipse.major = std::sqrt(std::max(majorSq, minorSq));
    ellipse.minor = std::sqrt(std::min(majorSq, minorSq));
    ellipse.angle = angle >= 180 ? 0 : angle;
    return ellipse;
}

} // namespace

std::optional<Ellipse> fitEllipse(const std::vector<Point> &points) {
    if (static_cast<int>(points.size()) < kMinPoints)
        return std::nullopt;
    Point mean;
    for (const Point &p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
        mean.x += p.x;
        mean.y += p.y;
    }
    const double n = static_cast<double>(points.size());
    mean.x /= n;
    mean.y /= n;
    double spread = 0;
    for (const Point &p : points)
        spread += (p.x - mean.x) * (p.x - mean.x) + (p.y - mean.y) * (p.y - mean.y);
    spread = std::sqrt(spread / n);
    if (!(spread > 0))
        return std::nullopt;

    // Scatter matrices of the quadratic terms (x^2, xy, y^2) and the linear ones (x, y, 1).
    Mat3 s1{}, s2{}, s3{};
    for (const Point &p : points) {
        const double x = (p.x - mean.x) / spread, y = (p.y - mean.y) / spread;
        const Vec3 q{x * x, x * y, y * y}, l{x, y, 1};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                s1[i][j] += q[i] * q[j];
                s2[i][j] += q[i] * l[j];
                s3[i][j] += l[i] * l[j];
            }
    }
    const std::optional<Mat3> s3inv = inverse(s3, n);
    if (!s3inv)
        return std::nullopt;
    // The linear terms follow from the quadratic ones: linear = t * quadratic.
    Mat3 t = multiply(*s3inv, transpose(s2));
    for (auto &row : t)
        for (double &v : row)
            v = -v;
    const Mat3 reduced = [&] {
        Mat3 m = multiply(s2, t);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m[i][j] += s1[i][j];
        // Premultiplied by the inverse of the constraint matrix of 4AC - B^2 = 1.
        Mat3 r{};
        for (int j = 0; j < 3; ++j) {
            r[0][j] = m[2][j] / 2;
            r[1][j] = -m[1][j];
            r[2][j] = m[0][j] / 2;
        }
        return r;
    }();

    const double trace = reduced[0][0] + reduced[1][1] + reduced[2][2];
    const double minors = reduced[0][0] * reduced[1][1] - reduced[0][1] * reduced[1][0] +
                          reduced[0][0] * reduced[2][2] - reduced[0][2] * reduced[2][0] +
                          reduced[1][1] * reduced[2][2] - reduced[1][2] * reduced[2][1];
    std::optional<Vec3> best;
    double bestLambda = 0;
    for (const double lambda : cubicRoots(-trace, minors, -determinant(reduced))) {
        const Vec3 v = eigenvector(reduced, lambda);
        if (norm2(v) == 0)
            continue;
        // The one solution that is an ellipse; should rounding admit two, the smaller error.
        if (4 * v[0] * v[2] - v[1] * v[1] <= 0)
            continue;
        if (!best || lambda < bestLambda) {
            best = v;
            bestLambda = lambda;
        }
    }
    if (!best)
        return std::nullopt;
    Vec3 linear{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            linear[i] += t[i][j] * (*best)[j];

    std::optional<Ellipse> e = geometric(*best, linear);
    if (!e || e->major > kMaxAxisPerSpread)
        return std::nullopt;
    e->centre = {e->centre.x * spread + mean.x, e->centre.y * spread + mean.y};
    e->major *= spread;
    e->minor *= spread;
    return e;
}

double rmsDistance(const std::vector<Point> &points, const Ellipse &ellipse) {
    if (points.empty())
        return 0;
    const Matrix2 m = ellipse.toCircle();
    const double r = ellipse.meanRadius();
    double sum = 0;
    for (const Point &p : points) {
        const Point q = m.apply({p.x - ellipse.centre.x, p.y - ellipse.centre.y});
        const double d = std::hypot(q.x, q.y) - r;
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(points.size()));
}

} // namespace calib
