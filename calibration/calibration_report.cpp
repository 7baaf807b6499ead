/*
 * Turns a set of raw compass vectors into a judged calibration. The analysis fits a circle and an
 * ellipse, measures how far round the samples go and how closely they lie on each fit, then
 * estimates from refits of resampled sets the bearing error each correction leaves. It fills one
 * report step by step, and the verdict and the offered centre come last because they read the
 * figures before them. The remaining functions compute from their arguments alone, so no state is
 * kept between calls.
 */
#include "calibration_report.h"

#include "angles.h"
#include "circle_fit.h"
#include "ellipse_fit.h"

#include <algorithm>
#include <random>

namespace calib {

namespace {

constexpr int kTurnSteps = 360; // every degree: the error curve has at most a few cycles a turn
constexpr int kResamples = 16;
// With all 16 refits usable the rank is ceil(14.4) = 15, so the single worst refit is left out;
// with 8 it is ceil(7.2) = 8, the worst itself.
constexpr double kPercentile = 0.9;
// A sample stands for the bearings this many degrees either side of it: samples a whole
// degree apart, or ten, cover the circle, whatever the noise does to their spacing.
constexpr double kSampleReach = 5;

// Equal axes let a circle go through the same error calculation as an ellipse.
Ellipse asEllipse(const Circle &c) {
    Ellipse e;
    e.centre = c.centre;
    e.major = e.minor = c.radius;
    return e;
}

// The value below which the given share of the values lie (nearest rank).
double percentile(std::vector<double> values, double share) {
    std::sort(values.begin(), values.end());
    // The rank counts from 1. The list must not be empty, or the clamp's upper bound would fall
    // below its lower one.
    const auto rank = static_cast<std::size_t>(std::ceil(share * values.size()));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace

// The radius is not read, so analyse can pass a circle that holds only a centre.
Correction hardIronCorrection(const Circle &circle) {
    return {circle.centre, Matrix2{}};
}

Correction hardSoftIronCorrection(const Ellipse &ellipse) {
    return {ellipse.centre, ellipse.toCircle()};
}

std::optional<Ellipse> sensorModel(const Report &report) {
    // A fit that resampled sets cannot repeat (a robot standing still) measures nothing.
    if (!report.errorHardOnly)
        return std::nullopt;
    // The ellipse is preferred even when it is not trusted, as in the refits of analyse.
    if (report.ellipse)
        return report.ellipse;
    if (report.circle)
        return asEllipse(*report.circle);
    return std::nullopt;
}

std::vector<double> bearingErrors(const Ellipse &model, const Correction &correction, int steps) {
    const Matrix2 shape = model.shape();
    std::vector<double> errors;
    // A negative count would become a huge size here. Zero or less gives an empty list, since the
    // loop does not run.
    errors.reserve(std::max(steps, 0));
    for (int i = 0; i < steps; ++i) {
        const double heading = i * 360.0 / steps;
        // Headings run from +y towards +x, hence the sine for x and the cosine for y.
        const Point u{std::sin(angles::degToRad(heading)), std::cos(angles::degToRad(heading))};
        const Point s = shape.apply(u);
        // On a circle of radius 100 whose centre is removed 5 short in x, heading 0 gives (5, 100)
        // before the matrix, an error of about 2.9 degrees if the matrix changes nothing.
        const Point q = correction.matrix.apply({model.centre.x + s.x - correction.centre.x,
                                                 model.centre.y + s.y - correction.centre.y});
        // Wrapping makes a bearing of 359 at heading 1 an error of -2 instead of 358.
        errors.push_back(angles::wrap180(bearingOf(q) - heading));
    }
    return errors;
}

double largestBearingError(const Ellipse &model, const Correction &correction) {
    double largest = 0;
    for (const double e : bearingErrors(model, correction, kTurnSteps))
        largest = std::max(largest, std::abs(e));
    return largest;
}

Coverage coverageAbout(const std::vector<Point> &samples, Point centre) {
    std::vector<double> bearings;
    bearings.reserve(samples.size());
    for (const Point &p : samples)
        bearings.push_back(bearingOf({p.x - centre.x, p.y - centre.y}));
    Coverage c;
    if (bearings.empty())
        return c;
    std::sort(bearings.begin(), bearings.end());
    // Each gap leaves uncovered what lies beyond the reach of the samples at its ends.
    const auto uncovered = [](double gap) { return std::max(0.0, gap - 2 * kSampleReach); };
    // The gap across north, from the last bearing round to the first. A single sample gets 360
    // here, of which 350 is uncovered, so its share is 10/360, about 0.03.
    double gap = bearings.front() + 360 - bearings.back();
    double open = uncovered(gap);
    for (std::size_t i = 1; i < bearings.size(); ++i) {
        const double g = bearings[i] - bearings[i - 1];
        gap = std::max(gap, g);
        open += uncovered(g);
    }
    c.largestGap = gap;
    c.share = std::clamp(1 - open / 360, 0.0, 1.0);
    return c;
}

Report analyse(const std::vector<Point> &samples, const Thresholds &thresholds, int saturated) {
    Report r;
    r.samples = static_cast<int>(samples.size());
    r.saturated = std::max(saturated, 0);
    r.circle = fitCircle(samples);
    // The verdict keeps its default, NotEnoughData, even if saturated readings were counted.
    if (!r.circle)
        return r;
    r.ellipse = fitEllipse(samples);

    const Coverage coverage = coverageAbout(samples, r.circle->centre);
    r.coverage = coverage.share;
    r.largestGap = coverage.largestGap;
    r.residual = rmsDistance(samples, *r.circle) / r.circle->radius;
    if (r.ellipse)
        r.ellipseResidual = rmsDistance(samples, *r.ellipse) / r.ellipse->meanRadius();
    // Both tests are needed: one gap of 40 degrees in an otherwise dense turn leaves 30 uncovered,
    // a share of 0.92 that passes 0.90, yet it exceeds the 30 degree limit. Four gaps of 20 pass
    // the gap limit but leave 40 uncovered, a share of 0.89.
    const bool covered = r.coverage >= thresholds.minCoverage && r.largestGap <= thresholds.maxGap;
    const bool ellipseFits = r.ellipseResidual && *r.ellipseResidual < thresholds.maxResidual;
    r.ellipseTrusted = covered && ellipseFits;
    // The centre whose error is estimated below must be chosen as offeredCentre is at the end, or
    // the reported error would belong to other offsets.
    const Circle hardIron{r.ellipseTrusted ? r.ellipse->centre : r.circle->centre, 0};

    // Each refit of a resampled set is a sensor the samples could have come from: the errors
    // against them are what the fitted corrections may leave.
    std::mt19937 rng(1);
    // Draws are with replacement, so a set repeats some samples and lacks others, which is what
    // makes the refits differ.
    std::uniform_int_distribution<std::size_t> pick(0, samples.size() - 1);
    std::vector<Point> resampled(samples.size());
    std::vector<double> hardErrors, softErrors;
    for (int k = 0; k < kResamples; ++k) {
        for (Point &p : resampled)
            p = samples[pick(rng)];
        std::optional<Ellipse> model;
        // When the full set gave an ellipse, a set whose ellipse refit fails is dropped and does
        // not fall back to a circle. Dropped sets count against the half required below.
        if (r.ellipse) {
            model = fitEllipse(resampled);
        } else if (const auto c = fitCircle(resampled)) {
            model = asEllipse(*c);
        }
        if (!model)
            continue;
        // The model comes from the refit but the correction from the full set, so the error shows
        // how far the two disagree.
        hardErrors.push_back(largestBearingError(*model, hardIronCorrection(hardIron)));
        if (r.ellipse)
            softErrors.push_back(largestBearingError(*model, hardSoftIronCorrection(*r.ellipse)));
    }
    // A fit that most resampled sets cannot repeat says nothing about the error.
    if (static_cast<int>(hardErrors.size()) * 2 >= kResamples) {
        r.errorHardOnly = percentile(hardErrors, kPercentile);
        if (!softErrors.empty())
            r.errorHardSoft = percentile(softErrors, kPercentile);
    }

    const bool circleFits = *r.residual < thresholds.maxResidual;
    // An unknown hard-iron error counts as a reason for soft iron too. A circle residual of 0.03
    // passes, but an error of 3.5 degrees against the limit of 2 still asks for the matrix.
    const bool softIronMatters = r.ellipse && (!circleFits || !r.errorHardOnly ||
                                               *r.errorHardOnly > thresholds.softIronWorthIt);
    // The order decides: saturation hides every other finding, and low coverage is reported before
    // the fit is judged.
    if (r.saturated > 0)
        r.verdict = Verdict::Saturated;
    else if (!covered)
        r.verdict = Verdict::CoverageTooLow;
    else if (softIronMatters && ellipseFits)
        r.verdict = Verdict::GoodWithSoftIron;
    else if (circleFits)
        r.verdict = Verdict::Good;
    else
        r.verdict = Verdict::TooScattered;
    // This must follow the verdict, which worthApplying reads. A trusted ellipse offers its centre
    // whatever the verdict, Saturated included.
    if (r.ellipseTrusted)
        r.offeredCentre = r.ellipse->centre;
    else if (worthApplying(r, thresholds))
        r.offeredCentre = r.circle->centre;
    return r;
}

bool worthApplying(const Report &report, const Thresholds &t) {
    switch (report.verdict) {
    case Verdict::Good:
    case Verdict::GoodWithSoftIron:
        return true;
    // With the default limits, a coverage of 0.4 and a residual of 0.03 qualify, while a coverage
    // of 0.2 does not.
    case Verdict::CoverageTooLow:
    case Verdict::Saturated:
        return report.coverage >= t.minCoverageToApply && report.residual &&
               *report.residual < t.maxResidual;
    case Verdict::NotEnoughData:
    case Verdict::TooScattered:
        break;
    }
    return false;
}

bool offsetsApplied(const Report &report, const std::optional<Point> &offsets) {
    if (!offsets || !report.offeredCentre || !report.circle)
        return false;
    // Offsets are added to the reading, so a match sums to zero. With a centre of 120, an offset
    // of -119.5 and a radius of 400, the remainder 0.5 is within the tolerance of 2.
    return std::hypot(offsets->x + report.offeredCentre->x, offsets->y + report.offeredCentre->y) <=
           0.005 * report.circle->radius;
}

QString verdictText(const Report &report, const Thresholds &t, const InUse &inUse) {
    const bool applied = offsetsApplied(report, inUse.offsets);
    // Each arg call fills the lowest numbered place left, so their order must follow the text.
    // Shares are shown as percentages, 0.05 as 5%.
    const QString rules =
        QStringLiteral("(good: coverage at least %1% with no gap over %2°, residual under %3%)")
            .arg(t.minCoverage * 100, 0, 'f', 0)
            .arg(t.maxGap, 0, 'f', 0)
            .arg(t.maxResidual * 100, 0, 'f', 0);
    switch (report.verdict) {
    case Verdict::NotEnoughData:
        return QStringLiteral("Not enough data: turn the robot so that the samples form an arc "
                              "(at least three points not on a line). ") +
               rules;
    case Verdict::CoverageTooLow:
        return QStringLiteral("Coverage too low: %1% of the circle, largest gap %2°. Keep "
                              "turning the robot. ")
                   .arg(report.coverage * 100, 0, 'f', 0)
                   .arg(report.largestGap, 0, 'f', 0) +
               rules;
    case Verdict::TooScattered:
        return QStringLiteral("Too scattered: the samples lie neither on a circle nor on an "
                              "ellipse. Keep iron and motors still while turning, and turn "
                              "slowly. ") +
               rules;
    case Verdict::Saturated:
        return QStringLiteral("Sensor saturated: %1 readings reached the limit of its range "
                              "(±32767) and are left out of the fit; where it saturates, its "
                              "bearing is wrong whatever the offsets. Lower the sensor's gain or "
                              "move it away from the magnet. ")
                   .arg(report.saturated) +
               rules;
    case Verdict::Good:
        if (applied)
            return QStringLiteral("Good: the offsets in use are the fit's. ") + rules;
        return QStringLiteral("Good: apply the offsets. ") + rules;
    case Verdict::GoodWithSoftIron:
        if (applied && inUse.softIron)
            return QStringLiteral("Good: the offsets and the soft-iron correction in use are "
                                  "the fit's. ") +
                   rules;
        if (applied)
            return QStringLiteral("Good with soft-iron correction: the offsets are in use; "
                                  "switch on \"correct soft iron\" (hard iron alone leaves "
                                  "more than %1°). ")
                       .arg(t.softIronWorthIt, 0, 'f', 0) +
                   rules;
        // Also reached when soft iron is already on but the offsets differ from the fit's.
        return QStringLiteral("Good with soft-iron correction: apply the offsets and switch on "
                              "\"correct soft iron\" (hard iron alone leaves more than %1°). ")
                   .arg(t.softIronWorthIt, 0, 'f', 0) +
               rules;
    }
    return rules;
}

} // namespace calib
