/*
 * Shows a buffer of readings as a plot against time and turns the controls above it into changes
 * of one PlotView. The canvas is built on that same view and buffer, so an edit changes view_ and
 * then asks canvas_ for a repaint. New readings go another way: readingsAdded() asks the pacer,
 * which calls showNow() when a frame may be drawn, and setPace() works out how far apart those
 * frames are. After an edit the text boxes are written back from the view, so they show the values
 * in force.
 */
#include "plot_window.h"

#include "number_text.h"
#include "picture_file.h"
#include "plot_canvas.h"
#include "plot_export.h"
#include "plot_window_controls.h"
#include "ui_units.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <cmath>

namespace {

// The index is cast to PlotSeries in buildControls(), so the order here must be that of the enum.
// Each name must also be a row of the control table, where the tick box is looked up by it.
const char *const kLegendNames[kPlotSeriesCount] = {
    "CheckPlotRawX",  "CheckPlotRawY",    "CheckPlotAdjX",    "CheckPlotAdjY",
    "CheckPlotField", "CheckPlotBearing", "CheckPlotHeading", "CheckPlotTarget"};

// Same order as kLegendNames. The texts end without a full stop because buildControls() adds ".
// Untick to hide it".
const char *const kLegendTips[kPlotSeriesCount] = {
    "The raw x value (the sensor's second value), counts",
    "The raw y value (minus the sensor's first value), counts",
    "The corrected x value (raw x plus \"+dx\", the soft-iron correction if on), counts",
    "The corrected y value (raw y plus \"+dy\", the soft-iron correction if on), counts",
    "The size of the corrected field, counts",
    "The bearing of the corrected vector, degrees (right-hand axis)",
    "While steering: the heading that steers (the bearing plus the declination), degrees",
    "While steering: the heading steered to, degrees"};

// Six significant digits: 360 gives "360", -123.4567 gives "-123.457". axisEdited() reads the
// boxes back, so a range that was shown here is held as rounded.
QString number(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

// The canvas must exist before buildControls(), which connects to its signals, and before
// smallestSize(), which asks for its minimum.
PlotWindow::PlotWindow(const PlotBuffer &buffer, QWidget *parent)
    : QWidget(parent), buffer_(buffer), pacer_([this] { showNow(); }) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(tr("Plot"));
    setAccessibleName(windowTitle());
    canvas_ = new PlotCanvas(buffer_, view_, this);
    buildControls();
    resize(ui::twips(plot_controls::kWidth, this), ui::twips(plot_controls::kHeight, this));
    setMinimumSize(smallestSize());
    placeCanvas();
    // The box is not written here: its first text, "60" in the control table, has to agree with
    // this number.
    view_.setWindow(60);
    showAxis(PlotView::AxisId::Counts);
    showAxis(PlotView::AxisId::Degrees);
    // placeCanvas() has already set a pace, but from the window length the view had before it was
    // given 60 seconds.
    setPace();
}

void PlotWindow::buildControls() {
    // The control members are null until these binds, so nothing that uses them may run earlier.
    const ui::Controls controls = plot_controls::build(this);
    controls.bind("ButtonPlotPause", ButtonPause);
    controls.bind("ButtonPlotExport", ButtonExport);
    controls.bind("ButtonPlotOpen", ButtonOpen);
    controls.bind("TextPlotWindow", TextWindow);
    controls.bind("CheckPlotCountsAuto", CheckCountsAuto);
    controls.bind("TextPlotCountsFrom", TextCountsFrom);
    controls.bind("TextPlotCountsTo", TextCountsTo);
    controls.bind("CheckPlotDegreesAuto", CheckDegreesAuto);
    controls.bind("TextPlotDegreesFrom", TextDegreesFrom);
    controls.bind("TextPlotDegreesTo", TextDegreesTo);
    controls.bind("LabelPlotCursor", LabelCursor);
    controls.bind("LabelPlotMessage", LabelMessage);
    auto *windowCaption = controls.get<QLabel>("LabelPlotWindow");
    windowCaption->setBuddy(TextWindow);

    const auto tip = [](QWidget *w, const QString &name, const QString &text) {
        w->setAccessibleName(name);
        w->setToolTip(text);
    };
    tip(ButtonPause, tr("Pause"),
        tr("Freeze the plot while the readings go on being kept (P); paused, the wheel zooms "
           "and dragging moves back in time. Press again to follow the readings"));
    tip(ButtonExport, tr("Export…"),
        tr("Write the stretch shown as a recording (CSV, the columns of --record) and as a "
           "picture (PNG of the same name) (Ctrl+E)"));
    tip(ButtonOpen, tr("Open recording…"),
        tr("Play a recording made with --record through the windows; no port is opened and "
           "nothing is sent to the robot while it plays (Ctrl+O)"));
    tip(TextWindow, tr("Window (s)"),
        tr("How many seconds the plot shows, from 10 to 600 (ten minutes); Enter applies it"));
    windowCaption->setToolTip(TextWindow->toolTip());
    tip(CheckCountsAuto, CheckCountsAuto->text(),
        tr("Fit the left-hand axis (counts) to what is shown; unticked, it holds the range "
           "in the two boxes beside it"));
    tip(TextCountsFrom, tr("Counts from"), tr("The lowest count the left-hand axis shows"));
    tip(TextCountsTo, tr("Counts to"), tr("The highest count the left-hand axis shows"));
    tip(CheckDegreesAuto, CheckDegreesAuto->text(),
        tr("Fit the right-hand axis (degrees) to what is shown; unticked, it holds the range "
           "in the two boxes beside it (0 to 360: the whole circle)"));
    tip(TextDegreesFrom, tr("Degrees from"), tr("The lowest angle the right-hand axis shows"));
    tip(TextDegreesTo, tr("Degrees to"), tr("The highest angle the right-hand axis shows"));
    tip(LabelCursor, tr("Reading under the cursor"),
        tr("The values of the reading under the cursor"));
    tip(LabelMessage, tr("Message"), tr("What the last export did"));
    // Ticked before the signals are connected, so axisEdited() does not run while the window is
    // half built. The table starts the counts boxes disabled and the degrees boxes enabled to
    // match.
    CheckCountsAuto->setChecked(true);
    CheckDegreesAuto->setChecked(false);
    for (int i = 0; i < kPlotSeriesCount; ++i) {
        QCheckBox *entry = controls.get<QCheckBox>(kLegendNames[i]);
        legend[i] = entry;
        entry->setChecked(true);
        ui::setTextColour(entry, PlotCanvas::colour(static_cast<PlotSeries>(i)));
        tip(entry, entry->text(), tr("%1. Untick to hide it").arg(tr(kLegendTips[i])));
        // i is captured by value because the handler runs long after the loop has ended.
        connect(entry, &QCheckBox::toggled, this,
                [this, i](bool on) { canvas_->setShown(static_cast<PlotSeries>(i), on); });
    }

    connect(ButtonPause, &QPushButton::clicked, this, &PlotWindow::togglePause);
    connect(new QShortcut(QKeySequence(Qt::Key_P), this), &QShortcut::activated, this,
            &PlotWindow::togglePause);
    connect(ButtonExport, &QPushButton::clicked, this, &PlotWindow::exportClicked);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this), &QShortcut::activated, this,
            &PlotWindow::exportClicked);
    // Only passed on as a signal: whoever owns the window chooses and plays the recording.
    connect(ButtonOpen, &QPushButton::clicked, this, &PlotWindow::openRecordingRequested);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated, this,
            &PlotWindow::openRecordingRequested);
    // editingFinished comes with Enter and also when the box loses focus, so the handlers must
    // cope with text that nobody changed.
    connect(TextWindow, &QLineEdit::editingFinished, this, &PlotWindow::windowEdited);
    using Id = PlotView::AxisId;
    connect(CheckCountsAuto, &QCheckBox::toggled, this, [this] { axisEdited(Id::Counts); });
    connect(CheckDegreesAuto, &QCheckBox::toggled, this, [this] { axisEdited(Id::Degrees); });
    for (QLineEdit *box : {TextCountsFrom, TextCountsTo})
        connect(box, &QLineEdit::editingFinished, this, [this] { axisEdited(Id::Counts); });
    for (QLineEdit *box : {TextDegreesFrom, TextDegreesTo})
        connect(box, &QLineEdit::editingFinished, this, [this] { axisEdited(Id::Degrees); });
    connect(canvas_, &PlotCanvas::cursorMoved, this, &PlotWindow::showCursor);
    // The plot can move under a cursor that stays still, which puts another reading beneath it.
    connect(canvas_, &PlotCanvas::viewChanged, this, &PlotWindow::showCursor);
}

QSize PlotWindow::smallestSize() const {
    // The controls are placed by hand, so the window has no layout to say how small it may
    // be: the plot at its smallest below the controls. Without it the window arrangement
    // squeezed the window until the plot's bottom and its time axis were cut off. Narrower
    // than its controls it may be (the last boxes at the right are then cut short), so that
    // on a small screen it still finds room beside the other windows.
    return {canvas_->minimumWidth(),
            ui::twips(plot_controls::kPlotTop, this) + canvas_->minimumHeight()};
}

void PlotWindow::placeCanvas() {
    const int top = ui::twips(plot_controls::kPlotTop, this);
    // Never negative, even if the window is lower than the controls. The geometry comes before
    // setPace(), which reads the width of the plot area.
    canvas_->setGeometry(0, top, width(), std::max(0, height() - top));
    setPace();
}

void PlotWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeCanvas();
}

void PlotWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The refresh rate is read at each show; until a screen is known, frameMs_ keeps its 16 ms.
    if (screen())
        frameMs_ = FramePacer::intervalForRefreshRate(screen()->refreshRate());
    setPace();
    // Readings that came while the window was hidden asked for no frame, so the picture is brought
    // up to date here.
    canvas_->update();
}

void PlotWindow::setPace() {
    // Drawing more often than a pixel column's time would show the same picture again.
    const double columnMs = view_.window() * 1000 / std::max(1.0, canvas_->plotArea().width());
    // The longer of a screen frame and a pixel column's time, the latter capped at one second.
    // With 16 ms frames, 60 s over 1000 pixels gives 60 ms, 10 s over 1000 gives 10 and so 16, and
    // 600 s over 500 gives 1200 and so 1000. The floor of 1.0 on the width avoids dividing by zero
    // before the canvas has a size.
    pacer_.setFrameInterval(std::max(frameMs_, static_cast<int>(std::min(columnMs, 1000.0))));
}

void PlotWindow::readingsAdded() {
    // Hidden, minimised or paused, nothing new would show.
    if (!isVisible() || isMinimized() || view_.paused())
        return;
    pacer_.request();
}

// Goes round the pacer and the pause test of readingsAdded(), since the old picture and cursor
// text belong to readings that may be gone.
void PlotWindow::restarted() {
    canvas_->update();
    showCursor();
}

void PlotWindow::showNow() {
    // Now, while the pacer's gate is open: a paint left to the event loop could come between
    // a reply and the scan's next command.
    canvas_->repaint();
    // Even with the cursor still, the text ages: its time is counted from the newest reading,
    // which has just changed.
    if (canvas_->cursorSample())
        showCursor();
}

void PlotWindow::togglePause() {
    // An empty buffer has no newest reading to take the time from, so 0 stands in.
    view_.setPaused(!view_.paused(), buffer_.empty() ? 0 : buffer_.newest().t);
    // The caption names what the next press does, not the present state. The accessible name was
    // set separately, so it has to be changed along with it.
    ButtonPause->setText(view_.paused() ? tr("Follow") : tr("Pause"));
    ButtonPause->setAccessibleName(ButtonPause->text());
    canvas_->update();
}

// Text that is no finite number leaves the length alone, and the box then goes back to the length
// in force.
void PlotWindow::windowEdited() {
    const std::optional<double> seconds = numtext::readNumber(TextWindow->text());
    if (seconds && std::isfinite(*seconds))
        view_.setWindow(*seconds);
    ui::showText(TextWindow, number(view_.window()));
    // Another length over the same width changes the time one pixel column stands for.
    setPace();
    canvas_->update();
}

void PlotWindow::axisEdited(PlotView::AxisId id) {
    const bool counts = id == PlotView::AxisId::Counts;
    QCheckBox *check = counts ? CheckCountsAuto : CheckDegreesAuto;
    QLineEdit *from = counts ? TextCountsFrom : TextDegreesFrom;
    QLineEdit *to = counts ? TextCountsTo : TextDegreesTo;
    PlotView::Axis &axis = view_.axis(id);
    // True only at the moment of unticking, while the view still says autoscale and the box no
    // longer does. It must therefore come before autoscale is overwritten below. The texts put in
    // here are read back a few lines on and become the held range.
    if (axis.autoscale && !check->isChecked()) {
        // Held where it was fitted last, for the operator to change from there.
        const PlotView::Axis drawn = canvas_->drawnAxis(id);
        if (drawn.lo < drawn.hi) {
            ui::showText(from, number(drawn.lo));
            ui::showText(to, number(drawn.hi));
        }
    }
    axis.autoscale = check->isChecked();
    const std::optional<double> lo = numtext::readNumber(from->text());
    const std::optional<double> hi = numtext::readNumber(to->text());
    // A range that is no range keeps the one before.
    if (lo && hi && std::isfinite(*lo) && std::isfinite(*hi) && *lo < *hi) {
        // Stored even while autoscale is on. Typing 400 to 100 fails the test above, and
        // showAxis() then puts the earlier range back into the boxes.
        axis.lo = *lo;
        axis.hi = *hi;
    }
    showAxis(id);
    canvas_->update();
}

// setChecked() emits toggled only on a change, so the call from axisEdited(), which has just
// copied the tick into the view, does not start another round.
void PlotWindow::showAxis(PlotView::AxisId id) {
    const bool counts = id == PlotView::AxisId::Counts;
    const PlotView::Axis &axis = view_.axis(id);
    QLineEdit *from = counts ? TextCountsFrom : TextDegreesFrom;
    QLineEdit *to = counts ? TextCountsTo : TextDegreesTo;
    (counts ? CheckCountsAuto : CheckDegreesAuto)->setChecked(axis.autoscale);
    ui::showText(from, number(axis.lo));
    ui::showText(to, number(axis.hi));
    from->setEnabled(!axis.autoscale);
    to->setEnabled(!axis.autoscale);
}

void PlotWindow::showCursor() {
    const std::optional<std::size_t> at = canvas_->cursorSample();
    if (!at) {
        LabelCursor->clear();
        LabelCursor->setAccessibleName(tr("Reading under the cursor"));
        return;
    }
    // A sample under the cursor means the buffer is not empty, so newest() below has a reading to
    // return.
    const PlotSample &s = buffer_.at(*at);
    // NaN stands for an angle the reading does not have and is shown as a dash.
    const auto angle = [](float v) {
        return std::isnan(v) ? QStringLiteral("—")
                             : QString::number(v, 'f', 1) + QStringLiteral("°");
    };
    // The time is relative to the newest reading kept, even when paused: a reading at 12.5 s with
    // the newest at 15 s shows as -2.500 s.
    const QString text =
        tr("%1 s: raw %2, %3  x %4  y %5  field %6  bearing %7  heading %8  target %9")
            .arg(QString::number(s.t - buffer_.newest().t, 'f', 3), number(s.rawX), number(s.rawY),
                 number(s.adjX), number(s.adjY), QString::number(s.field(), 'f', 1),
                 angle(s.bearing), angle(s.heading), angle(s.target));
    LabelCursor->setText(text);
    LabelCursor->setAccessibleName(text);
    LabelCursor->setToolTip(text);
}

// The name decides both files: "run" gives run.csv and run.png, "run.CSV" is kept and pairs with
// run.png, and "run.txt" becomes run.txt.csv and run.txt.png.
bool PlotWindow::exportTo(const QString &path, QString *error) {
    QString csv = path;
    if (!csv.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        csv += QLatin1String(".csv");
    const QString png = csv.left(csv.size() - 4) + QLatin1String(".png");
    const PlotView::Range r = canvas_->visible();
    const long long rows = plotexport::writeCsv(buffer_, r.t0, r.t1, csv, error);
    if (rows < 0)
        return false;
    // The CSV is already written by now and is not removed if the picture fails.
    if (!savePicturePng(canvas_->grab().toImage(), png, error))
        return false;
    // Both paths go into one arg() call, which replaces in a single pass, so a "%3" inside the
    // first path is left as it is.
    const QString text = tr("%1 rows to %2 and the picture to %3")
                             .arg(rows)
                             .arg(QDir::toNativeSeparators(csv), QDir::toNativeSeparators(png));
    LabelMessage->setText(text);
    LabelMessage->setToolTip(text);
    LabelMessage->setAccessibleName(text);
    return true;
}

void PlotWindow::exportClicked() {
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Export the plot"), QDir::home().filePath(QStringLiteral("plot.csv")),
        tr("Recordings (*.csv)"));
    // An empty path means the dialog was cancelled; the last message stays.
    if (path.isEmpty())
        return;
    QString error;
    // On success exportTo() has set the message itself, so only a failure is reported here.
    if (!exportTo(path, &error)) {
        const QString text = tr("Not exported: %1").arg(error);
        LabelMessage->setText(text);
        LabelMessage->setToolTip(text);
        LabelMessage->setAccessibleName(text);
    }
}
