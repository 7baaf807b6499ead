/*
 * Builds the player's window and keeps it in step with the RecordingPlayer, which holds the
 * position, the speed and whether it plays. Control and data go round in a circle: buttons, bars
 * and shortcuts call the player, its changed signal calls refresh(), and refresh() reads the state
 * back into the controls. Scroll bars hold whole numbers only, so the seek bar counts milliseconds
 * and the speed bar counts places in kSpeeds. Putting the recording away is left to whoever is
 * connected to closeRequested().
 */
#include "player_window.h"

#include "control_table.h"
#include "recording_player.h"
#include "ui_units.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <cmath>

namespace {

using namespace ui::row_words;

// Twips from the client area's top-left corner; every control is this program's own.
// clang-format off
constexpr ui::ControlRow kRows[] = {
    // name                    kind     parent  caption          left  top  width height pt bold     enabled shown  tab  addition
    {"ButtonPlayerPlay",       Button,  Window, "Play",           120, 120,   900,  375, 0, Regular, On, Shown,   1, Addition},
    {"ButtonPlayerStep",       Button,  Window, "Step",          1080, 120,   800,  375, 0, Regular, On, Shown,   2, Addition},
    {"HScrollPlayerSeek",      HScroll, Window, nullptr,         1980, 150,  4500,  315, 0, Regular, On, Shown,   3, Addition},
    {"LabelPlayerPosition",    Label,   Window, nullptr,         1980, 510,  4500,  255, 0, Regular, On, Shown,   4, Addition},
    {"LabelPlayerSpeedCaption",Label,   Window, "Speed",          120, 840,   600,  255, 0, Regular, On, Shown,   5, Addition},
    {"HScrollPlayerSpeed",     HScroll, Window, nullptr,          780, 810,  1800,  315, 0, Regular, On, Shown,   6, Addition},
    {"LabelPlayerSpeed",       Label,   Window, "1×",            2640, 840,   600,  255, 0, Bold,    On, Shown,   7, Addition},
    {"ButtonPlayerClose",      Button,  Window, "Close player",  5040, 780,  1440,  375, 0, Regular, On, Shown,   8, Addition},
};
// clang-format on

constexpr int kWidthTwips = 6600, kHeightTwips = 1320;

QString seconds(double s) {
    return QString::number(s, 'f', 1);
}

} // namespace

// The player is kept by reference and must outlive the window.
PlayerWindow::PlayerWindow(RecordingPlayer &player, QWidget *parent)
    : QWidget(parent), player_(player) {
    setObjectName(QStringLiteral("PlayerWindow"));
    setWindowTitle(tr("Player"));
    setAccessibleName(windowTitle());
    // The names bound here must match those in kRows, and binding comes first because everything
    // below uses the member pointers.
    const ui::Controls controls = ui::buildControls(this, kRows);
    controls.bind("ButtonPlayerPlay", ButtonPlay);
    controls.bind("ButtonPlayerStep", ButtonStep);
    controls.bind("HScrollPlayerSeek", HScrollSeek);
    controls.bind("HScrollPlayerSpeed", HScrollSpeed);
    controls.bind("LabelPlayerSpeed", LabelSpeed);
    controls.bind("LabelPlayerPosition", LabelPosition);
    controls.bind("ButtonPlayerClose", ButtonClose);
    auto *speedCaption = controls.get<QLabel>("LabelPlayerSpeedCaption");
    setFixedSize(ui::twipsRect(0, 0, kWidthTwips, kHeightTwips, this).size());

    const auto tip = [](QWidget *w, const QString &name, const QString &text) {
        w->setAccessibleName(name);
        w->setToolTip(text);
    };
    tip(ButtonPlay, tr("Play"), tr("Play the recording, or pause it (K)"));
    tip(ButtonStep, tr("Step"), tr("Pause and hand on the next reading alone (.)"));
    tip(HScrollSeek, tr("Position"),
        tr("Where the recording is: drag or click to go elsewhere; the ten seconds before "
           "the new place are shown at once"));
    tip(LabelPosition, tr("Position"), tr("Where the recording is, of how long it is"));
    tip(HScrollSpeed, tr("Speed"), tr("How fast the recording plays: 0.25× to 16× (+ and -)"));
    speedCaption->setToolTip(HScrollSpeed->toolTip());
    tip(LabelSpeed, tr("Speed"), HScrollSpeed->toolTip());
    tip(ButtonClose, tr("Close player"),
        tr("Put the recording away; \"Start\" can start a run again (Ctrl+W)"));

    // The bar's value is an index into kSpeeds, 0 to 6, so its limits also keep the lookup in the
    // valueChanged handler within the array.
    HScrollSpeed->setRange(0, static_cast<int>(std::size(kSpeeds)) - 1);
    HScrollSpeed->setPageStep(1);
    // Index 2 is 1×, the speed a new player starts at. It is set before valueChanged is connected,
    // so it sends nothing to the player.
    HScrollSpeed->setValue(2);
    // In milliseconds: a recording of 60.0 s gives 0 to 60000, and the seek handler divides by
    // 1000 to get seconds back.
    HScrollSeek->setRange(0, static_cast<int>(std::lround(player_.duration() * 1000)));
    // An arrow moves one second, a page ten. When actionTriggered arrives, sliderPosition() has
    // already moved but value() has not, which is why the seek handler reads the former.
    HScrollSeek->setSingleStep(1000);
    HScrollSeek->setPageStep(10000);

    connect(ButtonPlay, &QPushButton::clicked, this, &PlayerWindow::togglePlay);
    connect(new QShortcut(QKeySequence(Qt::Key_K), this), &QShortcut::activated, this,
            &PlayerWindow::togglePlay);
    connect(ButtonStep, &QPushButton::clicked, &player_, &RecordingPlayer::step);
    connect(new QShortcut(QKeySequence(Qt::Key_Period), this), &QShortcut::activated, &player_,
            &RecordingPlayer::step);
    // Only the operator's moves seek; the bar following the play does not.
    connect(HScrollSeek, &QScrollBar::actionTriggered, this,
            [this] { player_.seek(HScrollSeek->sliderPosition() / 1000.0); });
    // The one place the window sets the speed: moves of the bar and the + and - shortcuts both end
    // here through valueChanged.
    connect(HScrollSpeed, &QScrollBar::valueChanged, this,
            [this](int i) { player_.setSpeed(kSpeeds[i]); });
    // setValue() keeps to the bar's range, so "+" at 16× changes nothing and emits nothing; the
    // same holds for "-" at 0.25×.
    connect(new QShortcut(QKeySequence(Qt::Key_Plus), this), &QShortcut::activated, this,
            [this] { HScrollSpeed->setValue(HScrollSpeed->value() + 1); });
    connect(new QShortcut(QKeySequence(Qt::Key_Minus), this), &QShortcut::activated, this,
            [this] { HScrollSpeed->setValue(HScrollSpeed->value() - 1); });
    connect(ButtonClose, &QPushButton::clicked, this, &PlayerWindow::closeRequested);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this), &QShortcut::activated, this,
            &PlayerWindow::closeRequested);
    connect(&player_, &ReadingSource::changed, this, &PlayerWindow::refresh);
    // Fills the labels and the title at once; otherwise they would wait for the player's next
    // change.
    refresh();
}

// With three runs, in the second: "75.0 s of 180.0 s (run 2 of 3, 10 min after run 1)". A
// recording of one run gets the times alone.
QString PlayerWindow::positionText(const RecordingPlayer &player) {
    QString text = tr("%1 s of %2 s").arg(seconds(player.position()), seconds(player.duration()));
    const std::size_t runs = player.recording().runs().size();
    if (runs > 1) {
        const std::size_t run = player.run();
        text += tr(" (run %1 of %2").arg(run + 1).arg(runs);
        // The real pause, which the time line shows short.
        if (run > 0) {
            // The unit grows with the pause: 90 s reads "90.0 s", 600 s "10 min" and 9000 s "2.5
            // h".
            const double pause = player.recording().runs()[run].pauseBefore;
            const QString after = pause < 120 ? tr("%1 s").arg(seconds(pause))
                                  : pause < 7200
                                      ? tr("%1 min").arg(std::lround(pause / 60))
                                      : tr("%1 h").arg(QString::number(pause / 3600, 'f', 1));
            // run counts from 0, so unchanged it is the number, counted from 1, of the run before
            // this one.
            text += tr(", %1 after run %2").arg(after).arg(run);
        }
        text += QLatin1Char(')');
    }
    return text;
}

void PlayerWindow::refresh() {
    const QString name = QFileInfo(player_.recording().path()).fileName();
    setWindowTitle(tr("Player: %1").arg(name));
    ButtonPlay->setText(player_.playing() ? tr("Pause") : tr("Play"));
    // The accessible name follows the caption, so a screen reader also tells what the button will
    // do now.
    ButtonPlay->setAccessibleName(ButtonPlay->text());
    // Worked out again each time because the player may have opened another recording, of another
    // length.
    const int range = static_cast<int>(std::lround(player_.duration() * 1000));
    if (HScrollSeek->maximum() != range)
        HScrollSeek->setRange(0, range);
    // While the operator holds the handle the bar is left alone, or playing would pull it out from
    // under the mouse.
    if (!HScrollSeek->isSliderDown()) {
        // Without its signals the bar can follow the play and nobody takes that for a move by the
        // operator.
        const QSignalBlocker quiet(HScrollSeek);
        HScrollSeek->setValue(static_cast<int>(std::lround(player_.position() * 1000)));
    }
    const QString position = positionText(player_);
    LabelPosition->setText(position);
    LabelPosition->setAccessibleName(position);
    // QString::number drops trailing zeros: "0.25×", "1×", "16×".
    const QString speed = QString::number(player_.speed()) + QStringLiteral("×");
    LabelSpeed->setText(speed);
    LabelSpeed->setAccessibleName(tr("Speed %1").arg(speed));
}

// Asks the player rather than the caption; the caption changes only when the player reports back
// through refresh().
void PlayerWindow::togglePlay() {
    if (player_.playing())
        player_.pause();
    else
        player_.play();
}

// Runs when the window itself is closed. The button and Ctrl+W emit closeRequested() directly and
// leave the window open until a receiver acts.
void PlayerWindow::closeEvent(QCloseEvent *event) {
    // Closing the window puts the recording away as "Close player" does.
    event->accept();
    emit closeRequested();
}
