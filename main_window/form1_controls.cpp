/*
 * Lays out the main window from one constant table and gives its controls their fixed behaviour
 * and tooltips. buildControls() sizes the window, has the widgets made from the rows, then looks
 * each one up by name to fill the public pointers of Form1. Those pointers are the shared state:
 * they are nullptr before that, so the constructor calls buildControls() ahead of
 * connectHandlers(), setToolTips() and everything else that uses a control. A table name, its
 * bind() line and its member have to be changed together.
 */
#include "form1_controls.h"

#include "drive_keys.h"
#include "form1.h"
#include "ui_units.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <limits>

namespace {

// Wide enough for the drive pad: "Right" ends at 9000 + 1455 = 10455, which leaves 105 twips at
// the edge.
constexpr int kClientWidthTwips = 10560;
// "Back", the lowest button of the drive pad, ends at 1440 + 495 = 1935, just inside. "Rate" (top
// 4320) and the console (top 7080) lie below this height.
constexpr int kClientHeightTwips = 1965;

using namespace ui::row_words;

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

// The table is private to this source file, so other code gets these controls through this
// function. It takes a plain QWidget and touches no member of Form1. In the table each frame's row
// stands before the rows of the controls inside it; keep that order when adding one.
ui::Controls buildForm1Controls(QWidget *window) {
    return ui::buildControls(window, kRows);
}

// Runs first in the constructor, before any signal is connected, so values set here reach no
// handler of Form1. The status line does not exist yet either: the constructor places it at the
// height() left by this method and then enlarges the window by the line's own height.
void Form1::buildControls() {
    setWindowTitle(QStringLiteral("Kestro Compass Demo V1.2"));
    // Qt hands a window's font down to its child widgets for whatever they do not set themselves.
    setFont(ui::sansFont());
    // A twip is 1/1440 inch, so at 96 dpi, with 15 twips to a pixel, 10560 by 1965 twips come to
    // 704 by 131 pixels.
    resize(ui::twips(kClientWidthTwips, this), ui::twips(kClientHeightTwips, this));

    const ui::Controls controls = buildForm1Controls(this);
    // The name is a string the compiler cannot check against the table: it must match the row's
    // first column exactly.
    controls.bind("Frame2", Frame2);
    controls.bind("Label5", Label5);
    controls.bind("Module1Port", Module1Port);
    // Disabled in its row, so the operator cannot tick it; showLinkState() sets it once the link
    // is open, idle or otherwise settled.
    controls.bind("com1status", com1status);
    controls.bind("CommandSettings", CommandSettings);
    controls.bind("StartButton", StartButton);
    // Captioned "Stop" like ButtonStop, but it ends the whole run through session_.stop(), while
    // ButtonStop only sends the drive pad's stop.
    controls.bind("QuitButton", QuitButton);
    controls.bind("ButtonGo", ButtonGo);
    controls.bind("ButtonLeft", ButtonLeft);
    controls.bind("ButtonStop", ButtonStop);
    controls.bind("ButtonRight", ButtonRight);
    controls.bind("ButtonBack", ButtonBack);
    // Its row starts it hidden. The controls inside are marked as shown, yet Qt displays them only
    // while the frame itself is visible.
    controls.bind("FrameSpeedSettings", FrameSpeedSettings);
    controls.bind("Label19", Label19);
    controls.bind("HScrollVmaxEnter", HScrollVmaxEnter);
    // Disabled in its row: the number is chosen with the scroll bar, whose valueChanged handler
    // writes it here.
    controls.bind("TextVmaxEnter", TextVmaxEnter);
    controls.bind("Label20", Label20);
    controls.bind("HScrollTmaxEnter", HScrollTmaxEnter);
    controls.bind("TextTmaxEnter", TextTmaxEnter);
    controls.bind("CommandSpeedOk", CommandSpeedOk);
    controls.bind("CommandSpeedCancel", CommandSpeedCancel);
    controls.bind("Label1", Label1);
    // The row's "100" is in place before textChanged is connected, so that signal does not carry
    // the starting text to run_.
    controls.bind("TextRate", TextRate);
    controls.bind("Label8", Label8);
    controls.bind("TextCmdDebug", TextCmdDebug);
    controls.bind("CommandCmdGo", CommandCmdGo);
    controls.bind("Label9", Label9);
    controls.bind("TextRespDebug", TextRespDebug);
    controls.bind("CheckCmdOk", CheckCmdOk);
    // "go" ends at 9600 + 495 = 10095 and this button spans 10140 to 10530, so it fits between
    // "go" and the window's edge at 10560.
    controls.bind("CommandCmdLog", CommandCmdLog);

    // Shown over the drive pad and the run buttons, the speed panel must hide them, not show
    // them through.
    FrameSpeedSettings->setAutoFillBackground(true);
    // Escape cancels, as "Cancel" does; only while the panel is shown and enabled.
    auto *cancelKey = new QShortcut(QKeySequence(Qt::Key_Escape), FrameSpeedSettings);
    // The focus may be anywhere in the window, not just inside the panel, for Escape to work.
    cancelKey->setContext(Qt::WindowShortcut);
    connect(cancelKey, &QShortcut::activated, this, &Form1::hideSpeedPanel);
    // One step for a click in the track as well as on an arrow.
    for (QScrollBar *bar : {HScrollVmaxEnter, HScrollTmaxEnter})
        bar->setPageStep(1);
    // The tooltips in setToolTips() state the limits as plain text, 1 to 25 here and 1 to 10 for
    // turning, so a change of either constant needs a change there too.
    HScrollVmaxEnter->setRange(1, RobotSession::kMaxMoveSpeed);
    HScrollTmaxEnter->setRange(1, RobotSession::kMaxTurnSpeed);
    // The number boxes do not follow these two calls, because the handlers that copy a bar's value
    // into its box are connected later.
    HScrollVmaxEnter->setValue(1);
    HScrollTmaxEnter->setValue(1);
    // A line edit cuts what is typed or pasted at 32767 characters by default, and "go" would
    // send the part as if it were the whole: a command is sent whole, however long.
    TextCmdDebug->setMaxLength(std::numeric_limits<int>::max());
    // It shows whether the reply came in time; the operator cannot tick it. It stays
    // enabled, so it reads as it always has.
    CheckCmdOk->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The mouse attribute does not stop the keyboard: with the focus on it, Space could still tick
    // the box. Without a focus policy neither Tab nor a click can put the focus there.
    CheckCmdOk->setFocusPolicy(Qt::NoFocus);
}

// Needs the pointers filled by buildControls(), but no DriveKeys object: keyNames() is static, and
// keys_ is set up later in the constructor. "Port" and "connected" have no entry because their
// tips change while the program runs, in onPortTextChanged() and showLinkState().
void Form1::setToolTips() {
    using Button = DriveCommands::Button;
    // Appends the key to the tip: "Drive forward at the move speed" with "Up or W" gives "Drive
    // forward at the move speed (key: Up or W)".
    const auto withKey = [](const QString &text, const QString &key) {
        // The two-argument arg() fills both places in one pass, so a percent sign and digit inside
        // the text would not be taken for a place marker.
        return tr("%1 (key: %2)").arg(text, key);
    };
    // Built anew on each call, since it copies the control pointers and the translated texts as
    // they are at that moment.
    const struct {
        QWidget *control;
        QString text;
    } tips[] = {
        {StartButton, withKey(tr("Open the port typed in \"Port\", greet the robot and start "
                                 "scanning its compass"),
                              tr("Enter in \"Port\""))},
        {QuitButton, tr("End the run: stop the robot, send its closing settings and close the "
                        "port")},
        {ButtonGo, withKey(tr("Drive forward at the move speed"), DriveKeys::keyNames(Button::Go))},
        {ButtonBack,
         withKey(tr("Drive backward at the move speed"), DriveKeys::keyNames(Button::Back))},
        {ButtonLeft,
         withKey(tr("Turn left on the spot at the turn speed"), DriveKeys::keyNames(Button::Left))},
        {ButtonRight, withKey(tr("Turn right on the spot at the turn speed"),
                              DriveKeys::keyNames(Button::Right))},
        {ButtonStop, withKey(tr("Stop the robot"), DriveKeys::keyNames(Button::Stop))},
        {CommandSettings, tr("Choose the move and turn speeds of the drive pad")},
        {HScrollVmaxEnter, tr("Move speed for \"Go\" and \"Back\", 1 to 25")},
        {HScrollTmaxEnter, tr("Turn speed for \"Left\" and \"Right\", 1 to 10")},
        {CommandSpeedOk, tr("Use the speeds chosen here")},
        {CommandSpeedCancel, tr("Close the panel and keep the speeds as they were")},
        {TextRate, tr("Milliseconds between scans, 1 to 10000; any other text stops the scans")},
        {TextCmdDebug, tr("A command body to send to the robot, without its brackets. Enter "
                          "sends it; Up and Down bring back the commands sent before")},
        {CommandCmdGo, withKey(tr("Send the command in \"cmd\" and show the reply in "
                                  "\"resp\""),
                               tr("Enter in \"cmd\""))},
        {TextRespDebug, tr("The reply to the last command sent with \"go\"")},
        {CheckCmdOk, tr("Ticked when that reply came in time")},
        {CommandCmdLog, withKey(tr("Open the log of the commands sent from here and the drive "
                                   "pad, with their replies (Escape closes it)"),
                                tr("Ctrl+L"))},
    };
    // Each pointer is used unchecked, so a control listed above must have been bound first.
    for (const auto &tip : tips)
        tip.control->setToolTip(tip.text);
}
