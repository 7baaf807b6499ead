#pragma once

#include "plot_buffer.h"

// What part of the kept readings the plot shows: the last `window` seconds while live;
// paused, a stretch that stays put while readings go on being kept, which the wheel zooms and
// a drag moves back over everything kept. And the two value axes, each fitted to what is
// shown or held at a range the operator set.
class PlotView {
public:
    static constexpr double kMinWindow = 10, kMaxWindow = 600; // the window length's range
    static constexpr double kMinZoom = 0.05;                   // paused, zoomed in this far

    struct Range {
        double t0 = 0, t1 = 0;
    };
    // One value axis: fitted to the shown values, or fixed at lo .. hi.
    struct Axis {
        bool autoscale = true;
        double lo = 0, hi = 1;
    };
    enum class AxisId { Counts, Degrees };

    // Sets the live window length, clamped to kMinWindow .. kMaxWindow; paused, the shown
    // stretch takes it too, ending where it ends.
    void setWindow(double seconds);
    double window() const { return window_; }

    bool paused() const { return paused_; }
    // Pausing holds the stretch shown at the newest reading now (newestT).
    void setPaused(bool paused, double newestT);

    // The stretch shown, given the newest kept reading's time.
    Range visible(double newestT) const;
    // Paused: zooms by factor (< 1 in) around time anchor, which stays where it is.
    void zoom(double factor, double anchor, double oldestT, double newestT);
    // Paused: moves the stretch by seconds (< 0: back), within what is kept.
    void scroll(double seconds, double oldestT, double newestT);

    Axis &axis(AxisId id) { return id == AxisId::Counts ? counts_ : degrees_; }
    const Axis &axis(AxisId id) const { return id == AxisId::Counts ? counts_ : degrees_; }

private:
    void clampTo(double oldestT, double newestT);

    double window_ = 60;
    bool paused_ = false;
    double pausedEnd_ = 0, pausedSpan_ = 60;
    Axis counts_;
    Axis degrees_{false, 0, 360};
};
