/*
 * Shows how well the raw samples fix a calibration and passes the operator's choices to the
 * CalibrationInUse it was given. While the window is visible, a timer runs refresh(), which fits
 * again only when its input changed; showFigures() then fills labels, plots and buttons from
 * report_ and the calibration in use. Apply and the soft-iron box act on that same report_. The
 * sizing code lets the window grow downwards or scroll, and is run after new figures, a new
 * status, a resize or a changed layout.
 */
#include "calibration_window.h"

#include "calibration_in_use.h"
#include "calibration_views.h"
#include "number_text.h"
#include "ui_units.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The three curves are computed with the same number of steps, one per degree of the turn, so that
// their errors can be compared heading by heading.
constexpr int kCurveSteps = 360;
const QColor kNowColour(200, 60, 0);
const QColor kHardColour(0, 0, 255);
const QColor kSoftColour(0, 150, 0);

QString number(double value, int decimals) {
    // The same ASCII form as the boxes: no direction marks or native digits in any locale.
    return numtext::formatFixed(value, decimals);
}

// A dash stands for a figure that does not exist, so that a missing error is not read as an error
// of zero.
QString degrees(const std::optional<double> &value) {
    return value ? number(*value, 2) + QStringLiteral("°") : QStringLiteral("–");
}

// The share is a fraction of one: 0.034 is multiplied by 100 and shown as 3.4 %.
QString percent(const std::optional<double> &share) {
    return share ? number(*share * 100, 1) + QStringLiteral(" %") : QStringLiteral("–");
}

QString point(calib::Point p) {
    return QStringLiteral("%1, %2").arg(number(p.x, 2), number(p.y, 2));
}

} // namespace

// The order matters at the end: refresh() fills the labels and plots and runs fitScrollBars(),
// which uses content_ and scroll_, so it can come only once all of them exist.
CalibrationWindow::CalibrationWindow(CalibrationInUse &calibration, QWidget *parent)
    : QWidget(parent), calibration_(calibration) {
    setObjectName(QStringLiteral("CalibrationWindow"));
    setWindowTitle(QStringLiteral("Calibration"));
    setFont(ui::sansFont()); // the described windows' family

    samples = new SampleView(this);
    errors = new ErrorPlot(this);
    errors->setToolTip(tr("Bearing error against heading over a full turn, as the fit sees the "
                          "sensor: one cycle a turn is hard iron, two are soft iron"));

    auto *form = new QFormLayout;
    figureSamples_ = addFigure(form, "FigureSamples", tr("Samples"),
                               tr("Raw readings fitted: one per degree of the history, and the "
                                  "latest readings while the history holds less than a quarter "
                                  "turn"));
    figureCircle_ = addFigure(form, "FigureCircle", tr("Circle centre, radius"),
                              tr("Hard iron: the fitted circle's centre, the offset to remove "
                                 "while the ellipse's fit is not trusted"));
    figureEllipse_ = addFigure(form, "FigureEllipse", tr("Ellipse centre, axes"),
                               tr("Hard and soft iron: the fitted ellipse's centre and semi-axes"));
    figureAxes_ = addFigure(form, "FigureAxisRatio", tr("Axis ratio, rotation"),
                            tr("Major over minor axis of the ellipse, and the major axis's angle "
                               "counter-clockwise from +x"));
    figureCoverage_ = addFigure(form, "FigureCoverage", tr("Coverage, largest gap"),
                                tr("Share of the circle within 5° of a sample, and the widest "
                                   "stretch of bearings without one"));
    figureResidual_ = addFigure(form, "FigureResidual", tr("Residual: circle, ellipse"),
                                tr("RMS distance of the samples from the fitted circle (and from "
                                   "the ellipse's circle after soft-iron correction), as a share "
                                   "of the radius"));
    figureErrorHard_ = addFigure(form, "FigureErrorHard", tr("Bearing error, hard iron"),
                                 tr("Largest bearing error over a full turn left by the offsets "
                                    "to apply alone (90th percentile over refits of resampled "
                                    "samples)"));
    figureErrorSoft_ = addFigure(form, "FigureErrorSoft", tr("Bearing error, hard + soft"),
                                 tr("Largest bearing error over a full turn left by the "
                                    "ellipse's offsets and soft-iron matrix (90th percentile over "
                                    "refits of resampled samples)"));
    figureErrorNow_ = addFigure(form, "FigureErrorNow", tr("Bearing error, in use now"),
                                tr("Largest bearing error over a full turn with the offsets in "
                                   "\"+dx\" and \"+dy\" (and the soft-iron correction if on)"));
    figureOffsets_ = addFigure(form, "FigureOffsets", tr("Offsets to apply"),
                               tr("What \"Apply\" writes into \"+dx\" and \"+dy\": the negated "
                                  "centre (the ellipse's once its fit is trusted, else the "
                                  "circle's), as the offsets are added to the raw vector"));

    LabelVerdict = new QLabel(this);
    LabelVerdict->setObjectName(QStringLiteral("LabelVerdict"));
    LabelVerdict->setWordWrap(true);
    LabelStatus = new QLabel(this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    // Its line is there from the start: a status appearing does not push the window's
    // content past its bottom.
    LabelStatus->setText(QStringLiteral("X"));
    LabelStatus->setMinimumHeight(LabelStatus->sizeHint().height());
    LabelStatus->clear();

    const auto button = [this](const char *name, const QString &text, const QString &tip) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tip);
        return b;
    };
    ButtonApply = button("ButtonApply", tr("Apply"),
                         tr("Write the fitted offsets into \"+dx\" and \"+dy\" and start the "
                            "history afresh, as a click on the centre does (Ctrl+Return)"));
    ButtonUndo = button("ButtonUndo", tr("Undo"),
                        tr("Put back the offsets and soft-iron correction of before (Ctrl+Z)"));
    CheckSoftIron = new QCheckBox(tr("correct soft iron"), this);
    CheckSoftIron->setObjectName(QStringLiteral("CheckSoftIron"));
    CheckSoftIron->setToolTip(tr("Apply the fitted ellipse's matrix to the corrected vector "
                                 "after the offsets, in every scan; off, the compass shows the "
                                 "offsets' correction only"));
    ButtonSave = button("ButtonSave", tr("Save…"),
                        tr("Keep the offsets and soft-iron correction in use, with the figures "
                           "of the fit, in a calibration file (Ctrl+S)"));
    ButtonLoad = button("ButtonLoad", tr("Load…"),
                        tr("Put a saved calibration's offsets and soft-iron correction in use "
                           "(Ctrl+O)"));
    ButtonClose = button("ButtonClose", tr("Close"), tr("Close this window (Esc)"));

    connect(ButtonApply, &QPushButton::clicked, this, &CalibrationWindow::apply);
    connect(ButtonUndo, &QPushButton::clicked, this, &CalibrationWindow::undo);
    // Connected to clicked, not toggled: clicked comes from the operator alone, so the
    // setChecked() in showFigures() does not lead back into softIronToggled() and change the
    // matrix again.
    connect(CheckSoftIron, &QCheckBox::clicked, this, &CalibrationWindow::softIronToggled);
    connect(ButtonSave, &QPushButton::clicked, this, &CalibrationWindow::save);
    connect(ButtonLoad, &QPushButton::clicked, this, &CalibrationWindow::load);
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::close);
    // A change of the offsets or the matrix alters the curves and buttons but not the fit, so this
    // redraws from report_ as it stands. Samples that changed along with it are picked up by the
    // next refresh().
    connect(&calibration_, &CalibrationInUse::changed, this, &CalibrationWindow::showFigures);
    // The keys go through the button instead of calling the slot: animateClick() does nothing on a
    // disabled button, so Ctrl+Return is ignored while there is nothing to apply, and Ctrl+Z while
    // there is nothing to undo.
    const auto key = [this](QKeySequence sequence, QPushButton *target) {
        connect(new QShortcut(sequence, this), &QShortcut::activated, target,
                &QPushButton::animateClick);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), ButtonApply);
    key(QKeySequence::Undo, ButtonUndo);
    key(QKeySequence::Save, ButtonSave);
    key(QKeySequence::Open, ButtonLoad);
    key(QKeySequence(Qt::Key_Escape), ButtonClose);

    auto *top = new QHBoxLayout;
    top->addWidget(samples, 1);
    top->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonApply);
    buttons->addWidget(ButtonUndo);
    buttons->addWidget(CheckSoftIron);
    buttons->addStretch(1);
    buttons->addWidget(ButtonSave);
    buttons->addWidget(ButtonLoad);
    buttons->addWidget(ButtonClose);
    // Inside a scroll area, so that on a small screen (or a large scale factor) every part
    // can still be reached.
    content_ = new QWidget;
    QWidget *content = content_;
    auto *scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content. The event filter set next is how the window
    // learns that a label inside has asked for a new layout.
    scroll->setWidget(content);
    content->installEventFilter(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The labels, plots and buttons were created with this window as their parent. Putting their
    // layouts into the content's layout makes them children of the content, which is what lets
    // them scroll with it.
    auto *layout = new QVBoxLayout(content);
    layout->addLayout(top, 3);
    layout->addWidget(errors, 2);
    layout->addWidget(LabelVerdict);
    layout->addLayout(buttons);
    extra_ = new QVBoxLayout;
    layout->addLayout(extra_);
    layout->addWidget(LabelStatus);

    // Only the interval is set here. showEvent() starts the timer and hideEvent() stops it, so no
    // fitting goes on for a hidden window.
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, &CalibrationWindow::refresh);
    // A first set of figures before any show, so that sizeToContent() measures labels that already
    // hold text.
    refresh();
}

// Places a control from elsewhere between the row of buttons and the status line. The content
// becomes its parent and so deletes it with the window. Changing the parent hides a widget, hence
// the show() at the end.
void CalibrationWindow::addControl(QWidget *control) {
    control->setParent(content_);
    extra_->addWidget(control);
    control->show();
}

// Adds one row to the form and returns its value label, which showFigures() fills; the caption is
// not kept. Both carry the tool tip, so that hovering over either explains the figure, and the
// value can be selected with the mouse for copying.
QLabel *CalibrationWindow::addFigure(QFormLayout *form, const char *name, const QString &caption,
                                     const QString &toolTip) {
    auto *value = new QLabel(this);
    value->setObjectName(QLatin1String(name));
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *label = new QLabel(caption, this);
    label->setToolTip(toolTip);
    value->setToolTip(toolTip);
    form->addRow(label, value);
    return value;
}

// Compares the samples point by point with those of the last fit and analyses them only on a
// difference. The saturated count is compared too: a clipped reading adds no sample, but the count
// goes into the analysis. fitted_ forces the first analysis, when an empty set of samples would
// otherwise equal the empty points_ and leave report_ unmade.
void CalibrationWindow::refresh() {
    std::vector<calib::Point> points = calibration_.points();
    const int saturated = calibration_.saturatedCount();
    if (!fitted_ || points != points_ || saturated != report_.saturated) {
        points_ = std::move(points);
        report_ = calib::analyse(points_, {}, saturated);
        fitted_ = true;
    }
    // Run even without a new fit, as the offsets, the matrix and the undo state are read afresh in
    // there.
    showFigures();
}

// Draws everything from report_ and the calibration in use, without fitting. Each figure that
// depends on a circle or an ellipse falls back to a dash when that fit gave nothing, so the
// optional is tested before it is read.
void CalibrationWindow::showFigures() {
    const calib::Report &r = report_;
    samples->show(points_, r);
    figureSamples_->setText(QString::number(r.samples));
    figureCircle_->setText(
        r.circle ? tr("%1; %2").arg(point(r.circle->centre), number(r.circle->radius, 1))
                 : QStringLiteral("–"));
    figureEllipse_->setText(r.ellipse
                                ? tr("%1; %2, %3")
                                      .arg(point(r.ellipse->centre), number(r.ellipse->major, 1),
                                           number(r.ellipse->minor, 1))
                                : QStringLiteral("–"));
    figureAxes_->setText(r.ellipse ? tr("%1; %2°").arg(number(r.ellipse->axisRatio(), 3),
                                                       number(r.ellipse->angle, 1))
                                   : QStringLiteral("–"));
    // Shown only with a circle, as is the residual below. The ellipse's part of the residual is
    // optional in its own right and can be a dash beside a valid circle.
    figureCoverage_->setText(r.circle
                                 ? tr("%1; %2°").arg(percent(r.coverage), number(r.largestGap, 0))
                                 : QStringLiteral("–"));
    figureResidual_->setText(r.circle
                                 ? tr("%1; %2").arg(percent(r.residual), percent(r.ellipseResidual))
                                 : QStringLiteral("–"));
    figureErrorHard_->setText(degrees(r.errorHardOnly));
    figureErrorSoft_->setText(degrees(r.errorHardSoft));

    const bool soft = calibration_.softIron().has_value();
    const std::optional<calib::Point> centre = r.offeredCentre;
    // Offsets are added to the raw vector, so they are the centre with its signs turned: a centre
    // at 120.5, -34 is offered as -120.5, 34.
    figureOffsets_->setText(centre ? point({-centre->x, -centre->y}) : QStringLiteral("–"));

    std::vector<ErrorPlot::Curve> curves;
    // The error curves come from applying a correction to this model of the sensor. Without a
    // model no curve is added, the plot is given an empty list and the error in use now is a dash.
    const std::optional<calib::Ellipse> model = calib::sensorModel(r);
    const std::optional<calib::Point> inUse = calibration_.offsets();
    std::optional<double> nowError;
    if (model && inUse) {
        // A correction holds the centre to subtract, while the boxes hold what is added, hence the
        // signs: offsets of -12, 5 become the centre 12, -5. With the soft-iron correction off,
        // the default matrix is the identity and leaves the vector as it is.
        calib::Correction now{{-inUse->x, -inUse->y},
                              calibration_.softIron().value_or(calib::Matrix2{})};
        nowError = calib::largestBearingError(*model, now);
        curves.push_back(
            {tr("in use now"), kNowColour, calib::bearingErrors(*model, now, kCurveSteps)});
    }
    if (model && r.circle) {
        // The curve is to show what Apply would give without a matrix, so it uses the offered
        // centre, which can be the ellipse's. The fitted circle's own centre serves only when none
        // is offered; the radius is the circle's in both cases.
        const calib::Circle hardIron{centre.value_or(r.circle->centre), r.circle->radius};
        curves.push_back(
            {tr("hard iron"), kHardColour,
             calib::bearingErrors(*model, calib::hardIronCorrection(hardIron), kCurveSteps)});
    }
    if (model && r.ellipse)
        curves.push_back(
            {tr("hard + soft iron"), kSoftColour,
             calib::bearingErrors(*model, calib::hardSoftIronCorrection(*r.ellipse), kCurveSteps)});
    errors->show(std::move(curves));
    figureErrorNow_->setText(degrees(nowError));

    const bool good =
        r.verdict == calib::Verdict::Good || r.verdict == calib::Verdict::GoodWithSoftIron;
    LabelVerdict->setText(calib::verdictText(r, {}, {inUse, soft}));
    ui::setTextColour(LabelVerdict, good ? QColor(0x00, 0x64, 0x00) : QColor(0xa0, 0x40, 0x00));

    // The same condition apply() tests before it reads the centre; keep the two together.
    ButtonApply->setEnabled(centre.has_value());
    ButtonUndo->setEnabled(calibration_.canUndo());
    {
        // The box follows the matrix in use rather than the last click, so that an undo or a
        // loaded file moves it too. The blocker keeps this from being signalled as a change.
        const QSignalBlocker block(CheckSoftIron);
        CheckSoftIron->setChecked(soft);
    }
    // Also enabled without an ellipse while a correction is on, or there would be no way to switch
    // off a loaded matrix before enough samples are in.
    CheckSoftIron->setEnabled(soft || r.ellipse.has_value());
    fitScrollBars();
}

// Takes the centre from the report on show instead of fitting again, so that what is written is
// what the operator was looking at.
void CalibrationWindow::apply() {
    if (!report_.offeredCentre)
        return;
    // The matrix only from an ellipse that the samples pin down.
    const bool soft = CheckSoftIron->isChecked() && report_.ellipseTrusted;
    const calib::Point centre = *report_.offeredCentre;
    calib::CalibrationRecord record;
    // The offsets are added to the raw vector: they are the negated centre.
    record.offset = {-centre.x, -centre.y};
    // The record states the matrix's use on its own: with soft false, softIron is left at its
    // default and only the offsets are offered for use.
    record.softIronOn = soft;
    if (soft)
        record.softIron = report_.ellipse->toCircle();
    calibration_.applyRecord(record);
    setStatus(tr("Applied: +dx %1, +dy %2%3")
                  .arg(calibration_.offsetXText(), calibration_.offsetYText(),
                       soft ? tr(", with the soft-iron correction")
                       : CheckSoftIron->isChecked()
                           ? tr(", without the soft-iron correction: the ellipse's fit is not "
                                "trusted yet")
                           : QString()),
              false);
}

void CalibrationWindow::undo() {
    // The button is disabled in this state; the test keeps the slot harmless when it is called
    // directly.
    if (!calibration_.canUndo())
        return;
    calibration_.undo();
    setStatus(tr("Undone: +dx %1, +dy %2%3")
                  .arg(calibration_.offsetXText(), calibration_.offsetYText(),
                       calibration_.softIron() ? tr(", with the soft-iron correction") : QString()),
              false);
}

// Changes the matrix alone; the offsets stay. Unlike apply(), it takes any fitted ellipse and does
// not ask for ellipseTrusted. Switching off, or on with no ellipse, passes no matrix.
void CalibrationWindow::softIronToggled(bool on) {
    if (on && report_.ellipse)
        calibration_.setSoftIron(report_.ellipse->toCircle());
    else
        calibration_.setSoftIron(std::nullopt);
}

void CalibrationWindow::save() {
    // The dialog proposes the file last saved or loaded, or a name in the home folder at first. A
    // cancelled dialog returns an empty path, and then nothing is written and the status stays.
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save calibration"),
        calibration_.lastFile().isEmpty()
            ? QDir::home().filePath(QStringLiteral("robot-compass.cal"))
            : calibration_.lastFile(),
        tr("Calibration files (*.cal);;All files (*)"));
    if (!path.isEmpty())
        saveTo(path);
}

void CalibrationWindow::load() {
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load calibration"),
        calibration_.lastFile().isEmpty() ? QDir::homePath() : calibration_.lastFile(),
        tr("Calibration files (*.cal);;All files (*)"));
    if (!path.isEmpty())
        loadFrom(path);
}

// Returns whether the file was written, and reports the outcome in the status line either way. The
// path is remembered only after success, so a failed attempt does not become the next dialog's
// proposal.
bool CalibrationWindow::saveTo(const QString &path) {
    // No offsets means that a box holds no number; this is refused before the file is touched.
    if (!calibration_.offsets()) {
        setStatus(tr("Not saved: \"+dx\" or \"+dy\" does not hold a number"), true);
        return false;
    }
    QString error;
    // The report goes along only when a circle was fitted. Otherwise the record is made without
    // one, as loaded or typed offsets can be saved without samples.
    if (!calib::saveCalibration(
            path,
            calibration_.record(fitted_ && report_.circle ? std::optional(report_) : std::nullopt),
            &error)) {
        setStatus(tr("Not saved: %1").arg(error), true);
        return false;
    }
    setStatus(tr("Saved to %1").arg(path), false);
    calibration_.setLastFile(path);
    return true;
}

// The file is read and parsed completely before anything is applied: on failure the calibration in
// use and the remembered path stay as they were, and the parser's reason is shown.
bool CalibrationWindow::loadFrom(const QString &path) {
    const calib::ParsedCalibration parsed = calib::loadCalibration(path);
    if (!parsed.record) {
        setStatus(tr("Not loaded: %1").arg(parsed.error), true);
        return false;
    }
    calibration_.applyRecord(*parsed.record);
    const calib::CalibrationRecord &r = *parsed.record;
    // The three texts are put in by one arg() call, which replaces its markers in a single pass: a
    // path that itself contains %2 is shown as it is. Chained calls would fill that marker with
    // the next text.
    setStatus(
        tr("Loaded %1%2%3")
            .arg(path,
                 r.made.isValid() ? tr(", made %1").arg(r.made.toString(Qt::ISODate)) : QString(),
                 r.device.isEmpty() ? QString() : tr(" on %1").arg(r.device)),
        false);
    calibration_.setLastFile(path);
    return true;
}

// A failure is coloured red. Any other text gets an empty palette, which drops the red of an
// earlier failure and goes back to the inherited colours. The text may wrap to more lines than the
// last, so the fit is checked again.
void CalibrationWindow::setStatus(const QString &text, bool failure) {
    LabelStatus->setText(text);
    if (failure)
        ui::setTextColour(LabelStatus, QColor(0xb0, 0x00, 0x00));
    else
        LabelStatus->setPalette(QPalette());
    fitScrollBars();
}

void CalibrationWindow::fitScrollBars() {
    // The scroll area keeps a vertical bar once the word-wrapped labels needed it at the
    // narrower width the bar leaves, even where the whole width holds everything: whenever
    // the content fits the window, there is no bar and nothing scrolled.
    // At least what its parts need at their smallest: a word-wrapped label of many lines
    // does not shrink, the plots only down to their minimum.
    const int height = content_->hasHeightForWidth() ? content_->heightForWidth(width())
                                                     : content_->sizeHint().height();
    bool fits = height <= this->height() && content_->minimumSizeHint().width() <= width();
    // Once shown, the window grows with what it shows (a longer verdict, a refused Load's
    // reason, a motor test's lines) downwards, as far as the screen has room below it; only
    // past that it scrolls. It neither moves nor widens: where it was put, it covers none of
    // the other windows.
    // Only for a change of what it shows: the size it was given when placed stays.
    const bool contentChanged = std::exchange(contentChanged_, false);
    if (!fits && contentChanged && sized_ && isVisible() && !growing_) {
        if (const QScreen *s = screen()) {
            // Down to the screen's bottom, its frame's bottom edge included (a window manager
            // moves a window that reaches past it up, over the others); whoever places the
            // windows is then told, to move the others out of its way.
            const QRect screenArea = s->availableGeometry();
            // What the window manager adds below the content, at least 0 where no frame is
            // reported.
            const int frameBottom = std::max(frameGeometry().bottom() - geometry().bottom(), 0);
            // QRect's bottom() is the last row inside, hence the 1. With the screen's last row at
            // 1079, a frame of 8 and the window's top at 500, rows 500 to 1071 are free: 1079 - 8
            // - 500 + 1 = 572.
            const int room = screenArea.bottom() - frameBottom - geometry().top() + 1;
            // The width is kept. At a height of 400 with content needing 450 this asks for 450, or
            // for 430 if the room is only that, and the rest scrolls. A window that already
            // reaches past the room is cut to it.
            const QSize wanted(width(), std::min(room, std::max(this->height(), height)));
            if (wanted != size()) {
                // resize() leads back into this method through resizeEvent(), and a listener of
                // grown() may resize the window too. The flag stays set until both are done, so
                // that those inner calls only set the scroll bars and do not grow the window
                // again.
                growing_ = true;
                resize(wanted);
                emit grown();
                growing_ = false;
                // Measured again, as the size may differ from the one asked for. The height needed
                // still holds as long as the width is unchanged.
                fits = this->height() >= height && content_->minimumSizeHint().width() <= width();
            }
        }
    }
    scroll_->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Back to the top left corner: with the bars gone, a position left from earlier scrolling
    // would hide part of the content with no bar to bring it back.
    if (fits)
        scroll_->ensureVisible(0, 0, 0, 0);
}

bool CalibrationWindow::eventFilter(QObject *watched, QEvent *event) {
    // The content's parts changed their size (a label's new text): fit once they are laid out.
    if (watched == content_ && event->type() == QEvent::LayoutRequest && isVisible()) {
        contentChanged_ = true;
        // The filter sees the request before the content has acted on it, so the measuring waits
        // for the event loop. Several requests may queue several calls; the first one uses up
        // contentChanged_, and the others only set the bars.
        QTimer::singleShot(0, this, &CalibrationWindow::fitScrollBars);
    }
    // The event is only watched here and goes on to the content.
    return QWidget::eventFilter(watched, event);
}

void CalibrationWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitScrollBars();
}

// Gives the window its opening size. Whoever places the window calls this before the first show,
// and showEvent() does so otherwise. sized_ records that it happened, so that a later show keeps
// the size the operator chose, and it also permits the growing in fitScrollBars().
void CalibrationWindow::sizeToContent() {
    sized_ = true;
    QSize wanted = content_->sizeHint();
    // The size hint's height need not be enough for word-wrapped labels at the hint's width, so
    // the larger of the two heights counts.
    if (content_->hasHeightForWidth())
        wanted.setHeight(std::max(wanted.height(), content_->heightForWidth(wanted.width())));
    // A line to spare, for a verdict that grows by one as the figures change; and room for a
    // vertical scroll bar, should the screen (or whoever places the windows) make it shorter,
    // so that it never scrolls across as well.
    wanted.rheight() += fontMetrics().lineSpacing();
    wanted.rwidth() += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (const QScreen *s = screen())
        resize(wanted.boundedTo(s->availableGeometry().size() * 0.9));
}

QSize CalibrationWindow::minimumSizeHint() const {
    // Three quarters of it each way: a little scrolling is better than covering a window, a
    // window a third of its width (as beside the Steering window on a laptop) is not.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize content = content_->minimumSizeHint();
    // Content that needs at least 800 by 600, with a bar 16 wide, gives 600 + 16 = 616 by 450. The
    // bar is added in full, as it takes its width from the content whenever the window is this
    // short.
    return {content.width() * 3 / 4 + bar, content.height() * 3 / 4};
}

// Figures may have gone stale while the timer stood still, so they are refreshed at once instead
// of after the first interval.
void CalibrationWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    if (!sized_)
        sizeToContent();
    refresh();
    timer_.start();
}

// Only the timer stops. The calibration's changed signal stays connected and still redraws the
// figures of a hidden window.
void CalibrationWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    timer_.stop();
}
