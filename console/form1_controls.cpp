/*
 * Lays out the main window from one constant table: each row gives a control's kind, parent,
 * caption, place, size and starting state, and the whole table goes to ui::buildControls, which
 * returns the finished set. Nothing is computed here, so a control is moved or renamed by editing
 * its row. The order of the rows counts, both for what is drawn over what and because each frame's
 * row stands before the rows that name it as parent. The tab column runs from 1 to 30 in that same
 * order.
 */
#include "form1_controls.h"

namespace {

using Kind = ui::ControlKind;
// Short names for the kinds, so that a row stays on one line and its columns line up. They are the
// same enumerators, not copies with values of their own, so a change in ui::ControlKind needs no
// change here.
constexpr Kind Frame = Kind::Frame, Label = Kind::Label, Text = Kind::TextBox,
               Check = Kind::CheckBox, Button = Kind::Button, HScroll = Kind::HScrollBar;
// For the bold column. In the table each Bold row also gives a point size, 12 or 13.5, and each
// Regular row has 0 there; keep the two columns in step when adding a row.
constexpr bool Regular = false, Bold = true;
// The state a control is built in, not a lasting one. "Start" begins On while "Stop" and the five
// drive buttons begin Off, so a new window offers starting a run but not driving.
constexpr bool On = true, Off = false;
// Only FrameSpeedSettings is Hidden. The controls inside it say Shown, because Qt keeps the
// children of a hidden parent off the screen and brings them up with it; a child marked Hidden
// itself would stay away when the frame is shown.
constexpr bool Shown = true, Hidden = false;
// For the last column. These are plain bools like the three pairs above, so the compiler does not
// notice values put in the wrong column; only the order within the row tells them apart.
constexpr bool Described = false, Addition = true;
// As a parent, null stands for the window itself; in the caption column a bare nullptr means no
// caption. The parent decides where left and top count from: CommandSpeedOk at 1080, 1440 in a
// frame at 2640, 1560 has its corner at 3720, 3000 in the window. StartButton looks as if it were
// in Frame2 but has the window as parent, so its 360, 960 is already the window's; made a child of
// Frame2, it would move by 120 each way.
constexpr const char *Window = nullptr;

// The main window's controls as the operators know them: twips from the top-left corner of
// the client area, or of the frame a control lies in. Later rows lie above earlier ones, so
// "Start" and "Stop" are drawn over Frame2. Controls from 1965 twips down are out of view
// until the window is enlarged.
// clang-format off
constexpr ui::ControlRow kRows[] = {
    // name                 kind     parent                caption                   left   top  width height  pt  bold     enabled shown  tab  addition
    {"Frame2",              Frame,   Window,               "Communications",          120,  120,  4875, 1695,  0, Regular, On,  Shown,   1, Described},
    {"Label5",              Label,   "Frame2",             "Port",                    240,  480,   375,  255,  0, Regular, On,  Shown,   2, Described},
    {"Module1Port",         Text,    "Frame2",             nullptr,                   600,  480,   492,  288,  0, Regular, On,  Shown,   3, Described},
    {"com1status",          Check,   "Frame2",             "connected",              1320,  480,  1095,  255,  0, Regular, Off, Shown,   4, Described},
    {"CommandSettings",     Button,  "Frame2",             "Speed Settings...",      3120, 1080,  1575,  375,  0, Regular, On,  Shown,   5, Described},
    {"StartButton",         Button,  Window,               "Start",                   360,  960,   975,  615, 12, Bold,    On,  Shown,   6, Described},
    {"QuitButton",          Button,  Window,               "Stop",                   1560,  960,   975,  615, 12, Bold,    Off, Shown,   7, Described},
    {"ButtonGo",            Button,  Window,               "Go",                     7200,    0,  1455,  495, 12, Bold,    Off, Shown,   8, Described},
    {"ButtonLeft",          Button,  Window,               "Left",                   5400,  720,  1455,  495, 12, Bold,    Off, Shown,   9, Described},
    {"ButtonStop",          Button,  Window,               "Stop",                   7080,  600,  1695,  735, 12, Bold,    Off, Shown,  10, Described},
    {"ButtonRight",         Button,  Window,               "Right",                  9000,  720,  1455,  495, 12, Bold,    Off, Shown,  11, Described},
    {"ButtonBack",          Button,  Window,               "Back",                   7200, 1440,  1455,  495, 12, Bold,    Off, Shown,  12, Described},
    {"FrameSpeedSettings",  Frame,   Window,               "Speed Control Settings", 2640, 1560, 10515, 1995,  0, Regular, On,  Hidden, 13, Described},
    {"Label19",             Label,   "FrameSpeedSettings", "Move Speed",             2280,  240,  1815,  495, 12, Bold,    On,  Shown,  14, Described},
    {"HScrollVmaxEnter",    HScroll, "FrameSpeedSettings", nullptr,                  4080,  240,  2655,  375,  0, Regular, On,  Shown,  15, Described},
    {"TextVmaxEnter",       Text,    "FrameSpeedSettings", "Text1",                  7080,  240,   735,  375,  0, Regular, Off, Shown,  16, Described},
    {"Label20",             Label,   "FrameSpeedSettings", "Turn Speed",             2280,  720,  1815,  495, 12, Bold,    On,  Shown,  17, Described},
    {"HScrollTmaxEnter",    HScroll, "FrameSpeedSettings", nullptr,                  4080,  720,  2655,  375,  0, Regular, On,  Shown,  18, Described},
    {"TextTmaxEnter",       Text,    "FrameSpeedSettings", "Text2",                  7080,  720,   735,  375,  0, Regular, Off, Shown,  19, Described},
    {"CommandSpeedOk",      Button,  "FrameSpeedSettings", "OK",                     1080, 1440,  1335,  375,  0, Regular, On,  Shown,  20, Described},
    {"CommandSpeedCancel",  Button,  "FrameSpeedSettings", "Cancel",                 8160, 1440,  1335,  375,  0, Regular, On,  Shown,  21, Described},
    {"Label1",              Label,   Window,               "Rate",                    240, 4320,   855,  495, 13.5, Bold,  On,  Shown,  22, Described},
    {"TextRate",            Text,    Window,               "100",                    1200, 4320,  1335,  495,  0, Regular, On,  Shown,  23, Described},
    {"Label8",              Label,   Window,               "cmd",                    6720, 7200,   495,  255,  0, Regular, On,  Shown,  24, Described},
    {"TextCmdDebug",        Text,    Window,               nullptr,                  7320, 7080,  2175,  375,  0, Regular, On,  Shown,  25, Described},
    {"CommandCmdGo",        Button,  Window,               "go",                     9600, 7080,   495,  375,  0, Regular, On,  Shown,  26, Described},
    {"Label9",              Label,   Window,               "resp",                   6720, 7680,   495,  255,  0, Regular, On,  Shown,  27, Described},
    {"TextRespDebug",       Text,    Window,               nullptr,                  7320, 7560,  2175,  375,  0, Regular, On,  Shown,  28, Described},
    {"CheckCmdOk",          Check,   Window,               "ok",                     9600, 7560,   495,  495,  0, Regular, On,  Shown,  29, Described},
    // Opens the console log; right of "go", where no other control is.
    {"CommandCmdLog",       Button,  Window,               "log",                   10140, 7080,   390,  375,  0, Regular, On,  Shown,  30, Addition},
};
// clang-format on

} // namespace

// Call it once for a window: the table is fixed, so a second call would ask for the same names
// again in the same window.
ui::Controls buildForm1Controls(QWidget *window) {
    // The array is passed whole with no separate count, so a new row needs no change here. The
    // table and its strings have static storage, so pointers to them stay valid after the call.
    return ui::buildControls(window, kRows);
}
