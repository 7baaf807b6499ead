#pragma once

#include "geometry.h"

#include <QString>
#include <optional>
#include <vector>

namespace calib {

// When a calibration is good enough, stated to the operator as they stand here.
struct Thresholds {
    double minCoverage = 0.90;    // share of the 360 degrees holding a sample
    double maxGap = 30;           // degrees without a sample
    double maxResidual = 0.05;    // RMS distance from the fit, share of its radius
    double softIronWorthIt = 2.0; // degrees of error that hard iron alone leaves
    // Less of a turn than this and the "circle" may be a fit to the noise of a robot
    // standing still: its offsets are not offered at all.
    double minCoverageToApply = 0.25;
};

enum class Verdict {
    NotEnoughData,   // no circle can be fitted
    CoverageTooLow,  // the samples do not go round far enough
    TooScattered,    // the samples lie on neither the circle nor the ellipse
    Saturated,       // readings reached the limit of the sensor's range
    Good,            // the hard-iron offsets are enough
    GoodWithSoftIron // good once the soft-iron correction is on as well
};

// Everything the figures say about one set of samples.
struct Report {
    int samples = 0;
    std::optional<Circle> circle;
    std::optional<Ellipse> ellipse;
    double coverage = 0;            // 0..1, of the circle about its centre (see coverageAbout)
    double largestGap = 360;        // degrees
    int saturated = 0;              // readings at the range's limit, left out of the fits
    std::optional<double> residual; // circle: RMS distance / radius
    std::optional<double> ellipseResidual; // after the soft-iron correction, same measure
    // Largest bearing error over a full turn, degrees, left by the circle's offsets alone
    // and by the ellipse's offsets and matrix. Estimated from resampled fits (see analyse),
    // so a fit that the samples pin down poorly shows a large error.
    // The hard-iron error is the one the offered centre (below) leaves.
    std::optional<double> errorHardOnly, errorHardSoft;
    Verdict verdict = Verdict::NotEnoughData;
    // The ellipse's fit can be relied on: the samples cover the circle and lie on the
    // ellipse. Its centre is then the offset to remove, with or without the soft-iron
    // correction: the circle's centre is pulled off by soft iron wherever the samples are
    // not spread evenly over the turn.
    bool ellipseTrusted = false;
    // The centre "Apply" offers: the ellipse's when trusted, else the circle's when its
    // offsets are worth applying (see worthApplying), else none.
    std::optional<Point> offeredCentre;
};

// The correction the scan applies: the vector less the centre, then the matrix.
struct Correction {
    Point centre;
    Matrix2 matrix;
};

// The corrections a fit gives: the circle's centre alone, or the ellipse's centre and matrix.
Correction hardIronCorrection(const Circle &circle);
Correction hardSoftIronCorrection(const Ellipse &ellipse);
// The sensor as the fits see it: the ellipse when there is one, else the circle; none when
// the fits cannot be repeated (no hard-iron error), so no error is read off them.
std::optional<Ellipse> sensorModel(const Report &report);

// Bearing errors, degrees in -180 .. 180, at `steps` headings evenly over a full turn from
// 0, of a sensor whose readings lie on the model ellipse, once corrected (see below).
std::vector<double> bearingErrors(const Ellipse &model, const Correction &correction, int steps);

// Largest bearing error, degrees, over a full turn of a sensor whose readings lie on the
// model ellipse, once corrected. The soft iron is taken as symmetric: the heading of a
// reading p is the direction of shape()^-1 (p - centre).
double largestBearingError(const Ellipse &model, const Correction &correction);

// The share of the circle within 5 degrees of a sample, and the largest gap between the
// samples' bearings, about a centre.
struct Coverage {
    double share = 0;
    double largestGap = 360;
};
Coverage coverageAbout(const std::vector<Point> &samples, Point centre);

// Fits circle and ellipse and works out every figure and the verdict. The bearing errors
// are the 90th percentile over refits of resampled sets of the samples (drawn with a fixed
// seed, so the same samples give the same figures): each refit stands for a sensor the
// samples could equally have come from.
// `saturated` readings at the range's limit were left out of the samples: any of them
// makes the verdict Saturated.
Report analyse(const std::vector<Point> &samples, const Thresholds &thresholds = {},
               int saturated = 0);

// Whether the fit's offsets are worth offering: a good verdict, or too little coverage for
// one (or saturation) but at least a quarter turn, on samples that lie on the fit.
bool worthApplying(const Report &report, const Thresholds &thresholds = {});

// What is in use now: the offsets in "+dx" and "+dy" (none when either is not a number) and
// whether the soft-iron correction is on.
struct InUse {
    std::optional<Point> offsets;
    bool softIron = false;
};

// Whether the offsets in use are the negated offered centre, within 0.5% of the radius (a
// bearing error of 0.3 degrees at most): the fit moves a little as samples come in.
bool offsetsApplied(const Report &report, const std::optional<Point> &offsets);

// The verdict in plain words, with the thresholds it was judged by; a good one says so once
// what it advises is in use.
QString verdictText(const Report &report, const Thresholds &thresholds = {},
                    const InUse &inUse = {});

} // namespace calib
