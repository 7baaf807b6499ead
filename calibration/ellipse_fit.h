#pragma once

#include "geometry.h"

#include <optional>
#include <vector>

namespace calib {

// Fitzgibbon's direct least-squares ellipse fit (the conic is forced to be an ellipse), in
// Halir and Flusser's numerically stable form, on points moved to their mean and scaled to
// unit spread. Nothing when the points cannot fix an ellipse: fewer than six (five fix any
// conic exactly and leave nothing to average), all on a line, not finite, or no ellipse
// among the solutions (or one far larger than the points' spread).
std::optional<Ellipse> fitEllipse(const std::vector<Point> &points);

// Root mean square of the points' distances from the ellipse's circle after the soft-iron
// correction: each point, centre removed and mapped by toCircle(), against the mean radius.
double rmsDistance(const std::vector<Point> &points, const Ellipse &ellipse);

} // namespace calib
