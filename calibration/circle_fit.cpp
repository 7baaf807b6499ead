/*
 * Fits a circle in two stages: averages taken about the points' mean feed a direct algebraic
 * solution, which then seeds an iterative fit of the true distances. The entry point turns away
 * too few, non-finite or collinear points before either stage runs, since both divide by
 * quantities that vanish for such input, and it checks the radius again once the iteration ends.
 * Nothing is kept between calls, and the same sum of squared distances serves both the iteration
 * and the reported error.
 */
#include "circle_fit.h"

#include <algorithm>

namespace calib {

namespace {

constexpr int kMinPoints = 3;
constexpr int kMaxSteps = 30;
// A radius this many times the points' spread means the points lie on a line, for any
// purpose a compass has.
constexpr double kMaxRadiusPerSpread = 1e3;

struct Moments {
    Point mean;
    double xx = 0, yy = 0, xy = 0, xz = 0, yz = 0, zz = 0;
};

// Takes two passes, because the products must be formed about the finished mean. Centring makes
// the first-order averages zero, which is why the fit has no terms for them. The points must not
// be empty, as n divides.
Moments moments(const std::vector<Point> &points) {
    Moments m;
    for (const Point &p : points) {
        m.mean.x += p.x;
        m.mean.y += p.y;
    }
    const double n = static_cast<double>(points.size());
    m.mean.x /= n;
    m.mean.y /= n;
    for (const Point &p : points) {
        const double x = p.x - m.mean.x, y = p.y - m.mean.y, z = x * x + y * y;
        m.xx += x * x;
        m.yy += y * y;
        m.xy += x * y;
        m.xz += x * z;
        m.yz += y * z;
        m.zz += z * z;
    }
    m.xx /= n, m.yy /= n, m.xy /= n, m.xz /= n, m.yz /= n, m.zz /= n;
    return m;
}

// Taubin's fit, solved for the smallest root of its characteristic polynomial by Newton's
// method from zero (after Chernov's formulation).
std::optional<Circle> taubin(const Moments &m) {
    const double mz = m.xx + m.yy;
    const double covXY = m.xx * m.yy - m.xy * m.xy;
    const double varZ = m.zz - mz * mz;
    const double a3 = 4 * mz;
    const double a2 = -3 * mz * mz - m.zz;
    const double a1 = varZ * mz + 4 * covXY * mz - m.xz * m.xz - m.yz * m.yz;
    const double a0 =
        m.xz * (m.xz * m.yy - m.yz * m.xy) + m.yz * (m.yz * m.xx - m.xz * m.xy) - varZ * covXY;
    // At x = 0 the polynomial is just a0, so y needs no evaluation. Points (1,0), (0,1), (-1,0),
    // (0,-1) give mz = 1, covXY = 0.25 and a0 = 0: the loop stops at once with x = 0, and the
    // radius comes out as 1.
    double x = 0, y = a0;
    for (int i = 0; i < 99; ++i) {
        const double dy = a1 + x * (2 * a2 + 3 * a3 * x);
        const double next = x - y / dy;
        // A zero slope makes next infinite or NaN; leaving here keeps the last good x.
        if (next == x || !std::isfinite(next))
            break;
        const double nextY = a0 + next * (a1 + next * (a2 + next * a3));
        // Once the residual stops shrinking, a further step would only follow rounding or diverge.
        if (std::abs(nextY) >= std::abs(y))
            break;
        x = next;
        y = nextY;
    }
    const double det = x * x - x * mz + covXY;
    if (det == 0 || !std::isfinite(det))
        return std::nullopt;
    const Point c{(m.xz * (m.yy - x) - m.yz * m.xy) / det / 2,
                  (m.yz * (m.xx - x) - m.xz * m.xy) / det / 2};
    // The centre is still relative to the mean here, so the squared radius is its squared length
    // plus mz; the mean is added back on return.
    const double r2 = c.x * c.x + c.y * c.y + mz;
    if (!(r2 > 0) || !std::isfinite(c.x) || !std::isfinite(c.y))
        return std::nullopt;
    return Circle{{c.x + m.mean.x, c.y + m.mean.y}, std::sqrt(r2)};
}

double sumOfSquares(const std::vector<Point> &points, const Circle &c) {
    double sum = 0;
    for (const Point &p : points) {
        const double d = std::hypot(p.x - c.centre.x, p.y - c.centre.y) - c.radius;
        sum += d * d;
    }
    return sum;
}

// Solves the symmetric 3x3 system a x = b by Cholesky; false when a is not positive definite.
bool solve3(const double a[3][3], const double b[3], double x[3]) {
    double l[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j <= i; ++j) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k)
                s -= l[i][k] * l[j][k];
            if (i == j) {
                // Written as a negation so that a NaN pivot fails too, before the square root and
                // the divisions by it.
                if (!(s > 0))
                    return false;
                l[i][i] = std::sqrt(s);
            } else {
                l[i][j] = s / l[j][j];
            }
        }
    }
    double y[3];
    // Forward substitution solves l y = b; the loop after it solves with the transpose of l, hence
    // the swapped indices there.
    for (int i = 0; i < 3; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k)
            s -= l[i][k] * y[k];
        y[i] = s / l[i][i];
    }
    for (int i = 2; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < 3; ++k)
            s -= l[k][i] * x[k];
        x[i] = s / l[i][i];
    }
    return true;
}

// Levenberg-Marquardt on the geometric distances |p - c| - r, from the algebraic fit.
Circle refine(const std::vector<Point> &points, Circle c) {
    double lambda = 1e-3;
    double cost = sumOfSquares(points, c);
    for (int step = 0; step < kMaxSteps; ++step) {
        double jtj[3][3] = {}, jtr[3] = {};
        for (const Point &p : points) {
            const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
            const double d = std::hypot(dx, dy);
            // A point exactly on the centre has no direction to differentiate. It is left out of
            // the derivatives but still counts in the cost.
            if (d == 0)
                continue;
            // Derivatives of d - radius with respect to centre x, centre y and radius.
            const double j[3] = {-dx / d, -dy / d, -1};
            const double r = d - c.radius;
            for (int a = 0; a < 3; ++a) {
                jtr[a] += j[a] * r;
                for (int b = 0; b < 3; ++b)
                    jtj[a][b] += j[a] * j[b];
            }
        }
        bool improved = false;
        // Raises the damping tenfold, which shortens the step, until one lowers the cost. Only
        // such a step replaces c, so the result is never worse than the starting circle.
        while (lambda < 1e10) {
            double damped[3][3];
            for (int a = 0; a < 3; ++a)
                for (int b = 0; b < 3; ++b)
                    damped[a][b] = jtj[a][b] + (a == b ? lambda * jtj[a][a] : 0);
            const double minus[3] = {-jtr[0], -jtr[1], -jtr[2]};
            double delta[3];
            if (!solve3(damped, minus, delta))
                break;
            const Circle next{{c.centre.x + delta[0], c.centre.y + delta[1]}, c.radius + delta[2]};
            const double nextCost = sumOfSquares(points, next);
            if (nextCost < cost) {
                const double change = std::abs(delta[0]) + std::abs(delta[1]) + std::abs(delta[2]);
                c = next;
                cost = nextCost;
                lambda = std::max(lambda / 10, 1e-12);
                // A step too small to matter is still taken, but leaves improved false and so ends
                // the outer loop.
                improved = change > 1e-12 * (1 + c.radius);
                break;
            }
            lambda *= 10;
        }
        if (!improved)
            break;
    }
    return c;
}

} // namespace

std::optional<Circle> fitCircle(const std::vector<Point> &points) {
    if (static_cast<int>(points.size()) < kMinPoints)
        return std::nullopt;
    for (const Point &p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return std::nullopt;
    const Moments m = moments(points);
    // The spread across the points' main direction: zero (or rounding) on a line.
    const double trace = m.xx + m.yy;
    // The eigenvalues of the covariance matrix are half the trace plus and minus root. With xx =
    // 4, yy = 1, xy = 2, root is 2.5, so across is 0 and along is 5: a line.
    const double root = std::sqrt((m.xx - m.yy) * (m.xx - m.yy) / 4 + m.xy * m.xy);
    const double across = trace / 2 - root, along = trace / 2 + root;
    // The strict comparison also rejects coincident points, where both values are 0, and NaN.
    if (!(across > 1e-12 * along))
        return std::nullopt;

    const std::optional<Circle> algebraic = taubin(m);
    if (!algebraic)
        return std::nullopt;
    const Circle c = refine(points, *algebraic);
    // The refinement does not constrain the radius, so it may have gone negative or run away.
    if (!std::isfinite(c.radius) || !(c.radius > 0) ||
        c.radius > kMaxRadiusPerSpread * std::sqrt(along))
        return std::nullopt;
    return c;
}

double rmsDistance(const std::vector<Point> &points, const Circle &circle) {
    if (points.empty())
        return 0;
    return std::sqrt(sumOfSquares(points, circle) / static_cast<double>(points.size()));
}

} // namespace calib
