/*
 * Lays out the Plot window's controls as a table of fixed positions and builds them from it on
 * request. The first column is the link to PlotWindow, which finds its controls by these names, so
 * a renamed row must be renamed there too. The top line holds the buttons, window length and axis
 * ranges, the second the legend, the third the cursor and message texts. Starting texts and
 * enabled states have to agree with what PlotWindow's constructor sets up.
 */
#include "plot_window_controls.h"

namespace {

using namespace ui::row_words;

// The Plot window's controls above the plot, twips from the client area's top-left corner;
// the plot fills the rest. Every one is this program's own.
// clang-format off
constexpr ui::ControlRow kRows[] = {
    // name                    kind    parent  caption            left  top  width height pt bold     enabled shown  tab  addition
    {"ButtonPlotPause",        Button, Window, "Pause",            120,  60,   900,  375, 0, Regular, On, Shown,   1, Addition},
    {"ButtonPlotExport",       Button, Window, "Export…",         1080,  60,  1000,  375, 0, Regular, On, Shown,   2, Addition},
    {"ButtonPlotOpen",         Button, Window, "Open recording…", 2140,  60,  1600,  375, 0, Regular, On, Shown,   3, Addition},
    {"LabelPlotWindow",        Label,  Window, "Window (s)",      3900, 120,   900,  255, 0, Regular, On, Shown,   4, Addition},
    {"TextPlotWindow",         Text,   Window, "60",              4800,  75,   600,  315, 0, Regular, On, Shown,   5, Addition},
    {"CheckPlotCountsAuto",    Check,  Window, "Counts: auto",    5640,  90,  1380,  285, 0, Regular, On, Shown,   6, Addition},
    {"TextPlotCountsFrom",     Text,   Window, "-500",            7040,  75,   660,  315, 0, Regular, Off, Shown,  7, Addition},
    {"TextPlotCountsTo",       Text,   Window, "500",             7740,  75,   660,  315, 0, Regular, Off, Shown,  8, Addition},
    {"CheckPlotDegreesAuto",   Check,  Window, "Degrees: auto",   8580,  90,  1500,  285, 0, Regular, On, Shown,   9, Addition},
    {"TextPlotDegreesFrom",    Text,   Window, "0",              10100,  75,   600,  315, 0, Regular, On, Shown,  10, Addition},
    {"TextPlotDegreesTo",      Text,   Window, "360",            10740,  75,   600,  315, 0, Regular, On, Shown,  11, Addition},
    // The legend: one entry a series, in its colour; unticked, the series is not drawn.
    {"CheckPlotRawX",          Check,  Window, "raw x",            120, 500,  1080,  285, 0, Bold,    On, Shown,  12, Addition},
    {"CheckPlotRawY",          Check,  Window, "raw y",           1260, 500,  1080,  285, 0, Bold,    On, Shown,  13, Addition},
    {"CheckPlotAdjX",          Check,  Window, "x",               2400, 500,   700,  285, 0, Bold,    On, Shown,  14, Addition},
    {"CheckPlotAdjY",          Check,  Window, "y",               3160, 500,   700,  285, 0, Bold,    On, Shown,  15, Addition},
    {"CheckPlotField",         Check,  Window, "field",           3920, 500,   900,  285, 0, Bold,    On, Shown,  16, Addition},
    {"CheckPlotBearing",       Check,  Window, "bearing",         4880, 500,  1140,  285, 0, Bold,    On, Shown,  17, Addition},
    {"CheckPlotHeading",       Check,  Window, "heading",         6080, 500,  1140,  285, 0, Bold,    On, Shown,  18, Addition},
    {"CheckPlotTarget",        Check,  Window, "target",          7280, 500,  1080,  285, 0, Bold,    On, Shown,  19, Addition},
    {"LabelPlotCursor",        Label,  Window, nullptr,            120, 860,  7600,  255, 0, Regular, On, Shown,  20, Addition},
    {"LabelPlotMessage",       Label,  Window, nullptr,           7800, 860,  3600,  255, 0, Regular, On, Shown,  21, Addition},
};
// clang-format on

} // namespace

namespace plot_controls {

// The lowest row ends at 860 + 255 = 1115, which leaves 85 twips above the plot. A control added
// further down needs a larger value, or the canvas will cover it. The header's extern declaration
// gives these constants external linkage; a plain const here would be local to this file.
const int kPlotTop = 1200;
// The message label reaches furthest right, to 7800 + 3600 = 11400, so 60 twips remain beside it.
const int kWidth = 11460;
// Leaves 7200 - 1200 = 6000 twips for the plot at first.
const int kHeight = 7200;

// Connects no signals: the caller binds the returned controls to its members and wires them.
ui::Controls build(QWidget *window) {
    return ui::buildControls(window, kRows);
}

} // namespace plot_controls
