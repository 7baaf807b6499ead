/*
 * Holds the compass window's control layout as one compile-time table and turns it into widgets in
 * a single call. Each row gives a control's name, kind, caption if it has one, place, first state
 * and tab position. buildCompassControls() hands the whole table with the window to
 * ui::buildControls() and returns its result unchanged. Nothing here moves or updates a control
 * afterwards; that is left to the window.
 */
#include "form_compass_controls.h"

namespace {

using namespace compass_controls;
using namespace ui::row_words;

// The compass window's controls, twips from the client area's top-left corner; they lie over
// the drawing surface, which the window creates first.
// clang-format off
constexpr ui::ControlRow kRows[] = {
    // name                 kind    parent  caption            left   top  width height pt bold     enabled shown  tab  addition
    {"CommandRescale",      Button, Window, "Reset",           5040,  120,   615,  255, 0, Regular, On, Shown,    1, Described},
    {"Label9",              Label,  Window, "Offset",             0,  120,   855,  255, 0, Regular, On, Shown,    2, Described},
    {"TextAtx",             Text,   Window, "0",                  0,  360,   735,  285, 0, Regular, On, Shown,    3, Described},
    {"Label5",              Label,  Window, "+dx",              840,  360,   375,  255, 0, Regular, On, Shown,    4, Described},
    {"TextAty",             Text,   Window, "0",                  0,  600,   735,  285, 0, Regular, On, Shown,    5, Described},
    {"Label6",              Label,  Window, "+dy",              840,  600,   375,  255, 0, Regular, On, Shown,    6, Described},
    {"Label8",              Label,  Window, "Vector pos",         0, 4680,   855,  255, 0, Regular, On, Shown,    7, Described},
    {"TextXval",            Text,   Window, nullptr,              0, 4920,   735,  285, 0, Regular, On, Shown,    8, Described},
    {"Label99",             Label,  Window, "x",                840, 4920,   135,  255, 0, Regular, On, Shown,    9, Described},
    {"TextYval",            Text,   Window, nullptr,              0, 5160,   735,  285, 0, Regular, On, Shown,   10, Described},
    {"Label98",             Label,  Window, "y",                840, 5160,   135,  375, 0, Regular, On, Shown,   11, Described},
    {"Label7",              Label,  Window, "Angle",           5040, 4680,   615,  255, 0, Regular, On, Shown,   12, Described},
    {"LabelAng",            Label,  Window, "adj",             4680, 4920,   375,  255, 0, Bold,    On, Shown,   13, Described},
    {"TextAngle",           Text,   Window, nullptr,           5040, 4920,   615,  285, 0, Regular, On, Shown,   14, Described},
    {"LabelRawang",         Label,  Window, "raw",             4680, 5160,   375,  255, 0, Bold,    On, Hidden,  15, Described},
    {"TextDevAngle",        Text,   Window, nullptr,           5040, 5160,   615,  285, 0, Regular, On, Hidden,  16, Described},
    {"CheckShowRaw",        Check,  Window, "Show Raw values", 2400, 5280,  1935,  255, 0, Regular, On, Shown,   17, Described},
    // Above the disc, where no other control is; the window sets their left edges.
    {"CommandCalibration",  Button, Window, "Calibration…",       0, kAboveDiscTop, kCalibrationWidth, kAboveDiscHeight, 0, Regular, On, Shown, 18, Addition},
    {"CommandSavePicture",  Button, Window, "Save picture…",      0, kAboveDiscTop, kSavePictureWidth, kAboveDiscHeight, 0, Regular, On, Shown, 19, Addition},
};
// clang-format on

} // namespace

// Call this once the drawing surface exists: Qt stacks a newly created child above its earlier
// siblings, so a surface made later would cover these controls.
ui::Controls buildCompassControls(QWidget *window) {
    // The table gives starting values only. LabelRawang and TextDevAngle begin hidden, and the two
    // buttons above the disc both begin at left 0, overlapping until the window places them. Their
    // widths and gap add up to 1095 + 90 + 1215 = 2400 twips, and their lower edge lies at 120 +
    // 255 = 375, a tenth of a client height of 3750.
    return ui::buildControls(window, kRows);
}
