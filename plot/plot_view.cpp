/*
 * Computes the shown stretch from its end and its length: live, from the newest reading and
 * window_; paused, from pausedEnd_ and pausedSpan_, which zoom and scroll change and clampTo then
 * limits.
 */
#include "plot_view.h"

#include <algorithm>

void PlotView::setWindow(double seconds) {
    window_ = std::clamp(seconds, kMinWindow, kMaxWindow);
    if (paused_)
        pausedSpan_ = window_;
}

void PlotView::setPaused(bool paused, double newestT) {
    // Pausing again while paused keeps the zoomed or scrolled stretch.
    if (paused && !paused_) {
        pausedEnd_ = newestT;
        pausedSpan_ = window_;
    }
    paused_ = paused;
}

PlotView::Range PlotView::visible(double newestT) const {
    if (paused_)
        return {pausedEnd_ - pausedSpan_, pausedEnd_};
    return {newestT - window_, newestT};
}

void PlotView::zoom(double factor, double anchor, double oldestT, double newestT) {
    if (!paused_ || !(factor > 0))
        return;
    const double maxSpan = std::max(kMaxWindow, newestT - oldestT);
    const double span = std::clamp(pausedSpan_ * factor, kMinZoom, maxSpan);
    const double t0 = pausedEnd_ - pausedSpan_;
    // The anchor keeps its share of the width: 40 .. 100 zoomed by 0.5 around 70 has share 0.5 and
    // becomes 55 .. 85.
    const double share = pausedSpan_ > 0 ? (anchor - t0) / pausedSpan_ : 1.0;
    const double newT0 = anchor - share * span;
    pausedSpan_ = span;
    pausedEnd_ = newT0 + span;
    clampTo(oldestT, newestT);
}

void PlotView::scroll(double seconds, double oldestT, double newestT) {
    if (!paused_)
        return;
    pausedEnd_ += seconds;
    clampTo(oldestT, newestT);
}

void PlotView::clampTo(double oldestT, double newestT) {
    // Never past the newest reading, and never so far back that nothing kept is shown.
    pausedEnd_ = std::min(pausedEnd_, newestT);
    // At least a tenth of the span stays over kept readings, or the end sits at newestT when fewer
    // are kept.
    pausedEnd_ = std::max(pausedEnd_, std::min(newestT, oldestT + pausedSpan_ * 0.1));
}
