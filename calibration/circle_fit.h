#pragma once

#include "geometry.h"

#include <optional>
#include <vector>

namespace calib {

// The least-squares circle through points: Taubin's algebraic fit (not biased towards small
// circles on a partial arc), refined by Levenberg-Marquardt steps on the geometric
// distances. Nothing when the points cannot fix a circle: fewer than three, all on one line
// (or nearly: the circle would be far larger than the points' spread), or not finite.
std::optional<Circle> fitCircle(const std::vector<Point> &points);

// Root mean square of the points' distances from the circle.
double rmsDistance(const std::vector<Point> &points, const Circle &circle);

} // namespace calib
