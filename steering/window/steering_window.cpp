/*
 * Builds the Steering window and keeps it in step with the control. Input is read and
 * range-checked here, then passed to the control, whose start calls return whether they started
 * and, if not, why; showOutcome() keeps that reason and redraws. Display goes the other way:
 * refresh() reads heading, target, state, corner errors and learned values afresh from the
 * control, and the one text it adds is the last refusal, kept in failure_. Mode changes call
 * refresh() directly, while readings and an idle timer go through a frame pacer.
 */
#include "steering_window.h"

#include "heading_plot.h"
#include "number_text.h"
#include "square_drive.h"
#include "steering_control.h"
#include "ui_units.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// One decimal and the degree sign, or a dash when there is no value: 12.5 gives "12.5°".
QString degreesText(const std::optional<double> &value) {
    return value ? numtext::formatFixed(*value, 1) + QStringLiteral("°") : QStringLiteral("–");
}
} // namespace

SteeringWindow::SteeringWindow(steering::SteeringControl &control, QWidget *parent)
    : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("SteeringWindow"));
    setWindowTitle(tr("Steering"));
    setFont(ui::sansFont()); // the described windows' family

    // Gives a widget its object name, accessible name and tooltip and returns it with its own
    // type, so that it is made, described and stored in one expression. The two helpers below
    // build on it.
    const auto named = [](auto *widget, const char *name, const QString &caption,
                          const QString &tip) {
        widget->setObjectName(QLatin1String(name));
        widget->setAccessibleName(caption);
        widget->setToolTip(tip);
        return widget;
    };
    const auto button = [&](const char *name, const QString &caption, const QString &tip) {
        return named(new QPushButton(caption, this), name, caption, tip);
    };
    const auto box = [&](const char *name, const QString &caption, const QString &text,
                         const QString &tip) {
        auto *edit = named(new QLineEdit(text, this), name, caption, tip);
        edit->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
        return edit;
    };

    LabelHeading = named(new QLabel(this), "LabelHeading", tr("Heading"),
                         tr("The heading that steers: the bearing of the corrected vector plus "
                            "the declination"));
    LabelTarget = named(new QLabel(this), "LabelTarget", tr("Target"),
                        tr("The heading steered to now, or the last one"));
    QFont big = LabelHeading->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    LabelHeading->setFont(big);
    LabelTarget->setFont(big);
    LabelWarning = named(new QLabel(this), "LabelWarning", tr("Calibration warning"),
                         tr("Steering by an uncorrected sensor may miss by tens of degrees"));
    LabelWarning->setWordWrap(true);
    LabelWarning->setStyleSheet(QStringLiteral("color: #a04000"));

    TextTarget = box("TextTarget", tr("Target"), QStringLiteral("0"),
                     tr("The heading to turn to, degrees from 0 up to 360 (Enter turns)"));
    ButtonTurnTo = button("ButtonTurnTo", tr("Turn to"),
                          tr("Turn on the spot to the target, the short way round, and stop "
                             "there (Enter in \"Target\")"));
    ButtonMinus90 = button("ButtonMinus90", tr("−90°"),
                           tr("Turn a quarter turn left of the heading now (Ctrl+Left)"));
    ButtonPlus90 = button("ButtonPlus90", tr("+90°"),
                          tr("Turn a quarter turn right of the heading now (Ctrl+Right)"));
    CheckHold = named(new QCheckBox(tr("Hold heading"), this), "CheckHold", tr("Hold heading"),
                      tr("While on, \"Go\" and \"Back\" (buttons and keys) steer to keep the "
                         "heading they began at, or the target after a turn"));
    TextSide = box("TextSide", tr("Side (s)"), QStringLiteral("3"),
                   tr("How long each side of the square is driven, seconds"));
    ComboCorners = named(new QComboBox(this), "ComboCorners", tr("Corners"),
                         tr("Which way the square turns at its corners"));
    // The order is a rule: square() reads index 0 as right.
    ComboCorners->addItems({tr("right"), tr("left")});
    ButtonSquare = button("ButtonSquare", tr("Drive a square"),
                          tr("Four sides at the move speed holding the heading, with a 90° "
                             "compass turn at each corner"));
    TextDeclination = box("TextDeclination", tr("Declination"), QStringLiteral("0"),
                          tr("Degrees east of north that the compass points (east positive): "
                             "turns the bearing into a true heading here only"));
    ButtonStop = button("ButtonStop", tr("Stop"),
                        tr("End the steering and stop the robot (Escape or Space, here as in "
                           "the main window; any drive pad button too)"));
    TableCorners = named(new QTableWidget(0, 2, this), "TableCorners", tr("Corner errors"),
                         tr("The bearing error after each corner's turn; the last is how far "
                            "the robot ends from its starting heading"));
    TableCorners->setHorizontalHeaderLabels({tr("Corner"), tr("Error")});
    TableCorners->verticalHeader()->hide();
    TableCorners->horizontalHeader()->setStretchLastSection(true);
    TableCorners->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    TableCorners->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TableCorners->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ButtonLearn = button("ButtonLearn", tr("Learn the robot"),
                         tr("Turn on the spot for up to 20 s and one turn, then roll forward and "
                            "back a little, to learn how this robot turns, starts, lags and "
                            "coasts, and what its motors do to the field (Ctrl+L). Done by "
                            "itself before the first turn, hold or square"));
    ButtonForget = button("ButtonForget", tr("Forget"),
                          tr("Drop what was learned: the steering goes back to its defaults and "
                             "learns again before the next turn"));
    TableLearned = named(new QTableWidget(0, 3, this), "TableLearned", tr("What was learned"),
                         tr("What \"Learn the robot\" measured of this robot, beside the values "
                            "the steering uses now"));
    TableLearned->setHorizontalHeaderLabels({tr("Of the robot"), tr("Learned"), tr("In use")});
    TableLearned->verticalHeader()->hide();
    TableLearned->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TableLearned->horizontalHeader()->setStretchLastSection(true);
    TableLearned->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TableLearned->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    TableLearned->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableLearned->setFocusPolicy(Qt::NoFocus);
    // Rows of one line, close together: the window stays short enough to sit beside the
    // main window.
    TableLearned->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    TableLearned->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    plot = new HeadingPlot(control_, this);
    LabelState = named(new QLabel(this), "LabelState", tr("State"),
                       tr("What the steering is doing, or how it last ended"));
    LabelState->setFrameShape(QFrame::StyledPanel);
    LabelState->setWordWrap(true);
    // With the width ignored, a long message wraps within the window and does not force it wider;
    // the height still follows the text.
    LabelState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LabelWarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    connect(ButtonTurnTo, &QPushButton::clicked, this, &SteeringWindow::turnTo);
    // Enter clicks the button and does not call turnTo() itself, so both go the same way and a
    // disabled button would stop both. The shortcuts below do the same.
    connect(TextTarget, &QLineEdit::returnPressed, ButtonTurnTo, &QPushButton::click);
    connect(ButtonMinus90, &QPushButton::clicked, this, [this] { turnBy(-90); });
    connect(ButtonPlus90, &QPushButton::clicked, this, [this] { turnBy(90); });
    connect(CheckHold, &QCheckBox::toggled, this, [this](bool on) { control_.setHoldHeading(on); });
    connect(ButtonSquare, &QPushButton::clicked, this, &SteeringWindow::square);
    connect(TextDeclination, &QLineEdit::textChanged, this, &SteeringWindow::declinationEdited);
    connect(ButtonLearn, &QPushButton::clicked, this, &SteeringWindow::learn);
    connect(ButtonForget, &QPushButton::clicked, this, [this] {
        control_.forget();
        refresh(); // the operator's own click is shown at once, not a frame later
    });
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this), &QShortcut::activated,
            ButtonLearn, &QPushButton::click);
    connect(ButtonStop, &QPushButton::clicked, this,
            [this] { control_.end(tr("\"Stop\" in the Steering window")); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, ButtonStop,
            &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Left), this), &QShortcut::activated,
            ButtonMinus90, &QPushButton::click);
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Right), this), &QShortcut::activated,
            ButtonPlus90, &QPushButton::click);
    // A line edit takes Ctrl+Left and Ctrl+Right as moves by a word, which a number never
    // needs: in these boxes they turn by 90° as everywhere else in the window.
    for (QLineEdit *edit : {TextTarget, TextSide, TextDeclination})
        edit->installEventFilter(this);
    // Every reading changes the control; shown at most as often as the plot moves by a pixel
    // column (its 30 s across about 480 pixels), and not at all while hidden.
    pacer_.setFrameInterval(static_cast<int>(steering::SteeringControl::kTraceSeconds * 1000 /
                                             plot->sizeHint().width()));
    // The interval is a whole number of milliseconds: 30 s over 480 pixels is 30000 / 480 = 62.5,
    // cut to 62 ms a frame.
    connect(&control_, &steering::SteeringControl::changed, &pacer_, &FramePacer::request);
    // A mode that starts or ends is shown at once.
    connect(&control_.supervisor(), &steering::SteeringSupervisor::stateChanged, this,
            &SteeringWindow::refresh);
    connect(&control_.supervisor(), &steering::SteeringSupervisor::ended, this,
            &SteeringWindow::refresh);

    auto *readouts = new QHBoxLayout;
    readouts->addWidget(new QLabel(tr("Heading"), this));
    readouts->addWidget(LabelHeading);
    readouts->addSpacing(24);
    readouts->addWidget(new QLabel(tr("Target"), this));
    readouts->addWidget(LabelTarget);
    readouts->addStretch(1);

    auto *controls = new QGridLayout;
    controls->addWidget(new QLabel(tr("Target"), this), 0, 0);
    controls->addWidget(TextTarget, 0, 1);
    controls->addWidget(ButtonTurnTo, 0, 2);
    controls->addWidget(ButtonMinus90, 0, 3);
    controls->addWidget(ButtonPlus90, 0, 4);
    controls->addWidget(CheckHold, 1, 0, 1, 2);
    controls->addWidget(ButtonStop, 1, 4);
    controls->addWidget(new QLabel(tr("Side (s)"), this), 2, 0);
    controls->addWidget(TextSide, 2, 1);
    controls->addWidget(ComboCorners, 2, 2);
    controls->addWidget(ButtonSquare, 2, 3, 1, 2);
    controls->addWidget(new QLabel(tr("Declination"), this), 3, 0);
    controls->addWidget(TextDeclination, 3, 1);
    controls->addWidget(ButtonLearn, 3, 2, 1, 2);
    controls->addWidget(ButtonForget, 3, 4);
    // Column 5 holds nothing and takes the spare width, which keeps the controls together at the
    // left.
    controls->setColumnStretch(5, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(plot, 3);
    // Fixed to the width of a long sample row plus 24 pixels, so the spare width of this line goes
    // to the plot, whatever the stretch factors.
    TableCorners->setFixedWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("Corner 4 (end)  -180.0°")) + 24);
    middle->addWidget(TableCorners, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(readouts);
    layout->addWidget(LabelWarning);
    layout->addLayout(controls);
    layout->addLayout(middle, 1);
    layout->addWidget(TableLearned);
    layout->addWidget(LabelState);

    // The plot scrolls with time even while no reading comes.
    repaint_.setInterval(200);
    connect(&repaint_, &QTimer::timeout, &pacer_, &FramePacer::request);
    repaint_.start();
    // Readings that come often enough scroll it themselves: the timer waits for a pause.
    connect(&control_, &steering::SteeringControl::changed, &repaint_, qOverload<>(&QTimer::start));
    // Comes last, as it touches widgets made all through the constructor; it fills the window
    // before the first signal arrives.
    refresh();
}

// Before a shortcut fires, Qt asks the focused widget by ShortcutOverride whether it wants the
// key, and a line edit claims the moves by a word. Returning true keeps the question from the
// edit. Only Ctrl with Left or Right is caught: Ctrl+Shift+Left still selects by word.
bool SteeringWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool turn = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
        // Arrow keys can carry the keypad modifier, on the number pad for one; it is masked out so
        // that they match too.
        if (turn && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier)
            return true; // left unaccepted: the window's shortcut takes the key
    }
    return QWidget::eventFilter(watched, event);
}

void SteeringWindow::refresh() {
    LabelHeading->setText(degreesText(control_.heading()));
    LabelTarget->setText(degreesText(control_.target()));
    LabelWarning->setText(control_.calibrated()
                              ? QString()
                              : tr("The offsets are zero and no calibration is applied: the "
                                   "heading may be tens of degrees off. Calibrate first."));
    // Hidden and not just emptied, so that the layout gives its line to the rest.
    LabelWarning->setVisible(!control_.calibrated());
    // A refusal stays in sight until a later call succeeds or a mode runs; while one runs, its own
    // state is what is shown. Cleared before the text is chosen, or the old refusal would cover
    // the running state once more.
    if (control_.supervisor().active())
        failure_.clear();
    const QString state = failure_.isEmpty() ? control_.stateText() : failure_;
    LabelState->setText(state);
    showCorners();
    showLearned();
    plot->update();
}

void SteeringWindow::learn() {
    QString why;
    // why goes in by reference, so showOutcome() reads what learn() wrote into it whichever
    // argument is evaluated first. turnTo(), turnBy() and square() lean on the same.
    showOutcome(control_.learn(&why), why);
}

// Fills a row per quantity with what was measured and what the steering uses now. The two come
// from different sources, learned() and the settings, so the last column can show values even when
// nothing was learned.
void SteeringWindow::showLearned() {
    const std::optional<steering::LearnedRobot> &l = control_.learned();
    const steering::TurnSettings turn = control_.turnSettings();
    const steering::HoldSettings hold = control_.holdSettings();
    const auto n = [](double v, int decimals) { return numtext::formatFixed(v, decimals); };
    const QString none = QStringLiteral("–");
    // Each way at the top speed in the table, every speed in the tooltip.
    QString rates, allRates;
    if (l) {
        // Starting from 0, right takes the largest positive speed and left the lowest negative
        // one. Speeds of 60, 120, −60 and −120 give 120 and −120, so two rates reach the table and
        // four the tooltip. With speeds one way only, the other stays 0 and matches no rate of a
        // nonzero speed.
        int right = 0, left = 0;
        for (const steering::LearnedRobot::Rate &r : l->rates) {
            right = std::max(right, r.speed);
            left = std::min(left, r.speed);
        }
        for (const steering::LearnedRobot::Rate &r : l->rates) {
            // The sign is written apart from the absolute value, which gives right turns their +
            // and left turns a true minus sign: speed −120 with 0.5 a unit reads "−120: 0.50".
            const QString one = QStringLiteral("%1%2: %3")
                                    .arg(r.speed > 0 ? QStringLiteral("+") : QStringLiteral("−"))
                                    .arg(std::abs(r.speed))
                                    .arg(n(r.perUnit, 2));
            allRates += (allRates.isEmpty() ? QString() : QStringLiteral(", ")) + one;
            if (r.speed == right || r.speed == left)
                rates += (rates.isEmpty() ? QString() : QStringLiteral(", ")) + one;
        }
    }
    // Each entry is the caption, the learned value and the one in use; l may be empty, so it is
    // tested before it is read. ratePerSpeed is halved to stand on the per-unit scale of the
    // learned rate: 1.2 shows as 0.60, and a rate not above 0 as "measured". Without turn.learned,
    // dead band and lag in use show a dash, and the braking lead is coastSeconds in place of
    // lagSeconds. motorShare is a fraction: 0.034 shows as 3.4%.
    const QList<QStringList> rows = {
        {tr("Turn rate, °/s a unit"), l ? n(l->ratePerUnit, 2) : none,
         turn.ratePerSpeed > 0 ? n(turn.ratePerSpeed / 2, 2) : tr("measured")},
        {tr("… each way (speed: rate)"), l ? rates : none, QString()},
        {tr("Start speed, held s"),
         l ? QStringLiteral("%1, %2").arg(l->startSpeed).arg(n(l->startSeconds, 2)) : none,
         turn.learned ? tr("%1 and up, till it moves").arg(turn.searchFrom)
                      : tr("%1 and up").arg(turn.searchFrom)},
        {tr("Dead band, L − R"), l ? n(l->deadBand, 1) : none,
         turn.learned ? n(turn.deadBand, 1) : none},
        {tr("Lag, s"), l ? n(l->lagSeconds, 3) : none, turn.learned ? n(turn.lagSeconds, 3) : none},
        {tr("Coast after \"s\", ° (s)"),
         l ? QStringLiteral("%1 (%2)").arg(n(l->coastDegrees, 1), n(l->coastSeconds, 2)) : none,
         tr("brakes %1 s ahead").arg(n(turn.learned ? turn.lagSeconds : turn.coastSeconds, 2))},
        {tr("Noise at rest, °"), l ? n(l->noiseDegrees, 2) : none, QString()},
        {tr("Motors' field"),
         l ? QStringLiteral("%1%, %2°").arg(n(l->motorShare * 100, 1), n(l->motorDegrees, 1))
           : none,
         QString()},
        // The wheels' bias learned (L − R a unit of speed), and the one the next hold
        // starts from at the move speed, in the hold's row: the window stays short enough
        // to leave room for the Plot window below it.
        {tr("Hold: P, I; wheel bias"), l ? tr("bias %1 a unit").arg(n(l->wheelBias, 3)) : none,
         QStringLiteral("%1, %2%3")
             .arg(n(hold.kp, 2), n(hold.ki, 2),
                  hold.ratePerUnit > 0 ? tr(" + bias %1").arg(n(hold.bias, 2)) : QString())},
        {tr("Took, s (turns)"),
         l ? QStringLiteral("%1 (%2)").arg(n(l->seconds, 1), n(l->turns, 2)) : none, QString()},
    };
    TableLearned->setRowCount(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c) {
            // Items are made on the first pass and reused after it, as this runs with each
            // refresh; setItem() hands them to the table, which deletes them.
            QTableWidgetItem *item = TableLearned->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                TableLearned->setItem(r, c, item);
            }
            item->setText(rows[r].value(c));
        }
    // Row 1 is the each-way row of the list above, so this index must follow if a row is put in
    // before it. With nothing learned the tooltip is cleared.
    if (QTableWidgetItem *item = TableLearned->item(1, 1))
        item->setToolTip(allRates.isEmpty() ? QString()
                                            : tr("Degrees a second per unit of L − R at each "
                                                 "turn speed tried (+ right): %1")
                                                  .arg(allRates));
    // Every row in sight, no scroll bar: the table is as tall as its rows.
    int height = TableLearned->horizontalHeader()->height() + 2 * TableLearned->frameWidth();
    // A header of 24 pixels, a frame of 1 and ten rows of 20 make 24 + 2 + 200 = 226.
    for (int r = 0; r < rows.size(); ++r)
        height += TableLearned->rowHeight(r);
    TableLearned->setFixedHeight(height);
    ButtonForget->setEnabled(l.has_value());
}

// Prefers the running square and falls back to the last mode, so the errors can still be read
// after the end. If neither is a square, the table is left as it stands.
void SteeringWindow::showCorners() {
    const auto *square = dynamic_cast<const steering::SquareDrive *>(control_.supervisor().mode());
    if (!square)
        square = dynamic_cast<const steering::SquareDrive *>(control_.supervisor().lastMode());
    if (!square)
        return;
    const std::vector<double> &corners = square->cornerErrors();
    TableCorners->setRowCount(static_cast<int>(corners.size()));
    for (int i = 0; i < static_cast<int>(corners.size()); ++i) {
        // Corners are numbered from 1 while i starts at 0: with four sides, i = 3 is the last and
        // reads "4 (end)".
        const bool last = i == steering::SquareDrive::kSides - 1;
        // setItem() deletes the item it replaces, so making new ones at each refresh does not pile
        // them up.
        TableCorners->setItem(
            i, 0, new QTableWidgetItem(last ? tr("%1 (end)").arg(i + 1) : QString::number(i + 1)));
        TableCorners->setItem(i, 1, new QTableWidgetItem(degreesText(corners[i])));
    }
}

// Starts and input checks end here: success clears the reason, a refusal keeps it in failure_,
// where refresh() shows it in place of the state text. The declination box comes here too, with
// success meaning only that the value was taken.
void SteeringWindow::showOutcome(bool started, const QString &why) {
    failure_ = started ? QString() : why;
    refresh();
}

void SteeringWindow::turnTo() {
    const std::optional<double> target = numtext::readNumber(TextTarget->text());
    // 360 is refused, being the same heading as 0; 0 and 359.9 pass. The test for no value comes
    // first, as it guards the dereferences after it.
    if (!target || *target < 0 || *target >= 360) {
        showOutcome(false, tr("not started: \"Target\" must be a number from 0 up to 360"));
        return;
    }
    QString why;
    showOutcome(control_.turnTo(*target, &why), why);
}

void SteeringWindow::turnBy(double degrees) {
    QString why;
    showOutcome(control_.turnBy(degrees, &why), why);
}

void SteeringWindow::square() {
    const std::optional<double> side = numtext::readNumber(TextSide->text());
    if (!side || *side <= 0 || *side > 600) {
        showOutcome(false, tr("not started: \"Side (s)\" must be seconds from 0 up to 600"));
        return;
    }
    // Clears the old errors; showOutcome() then refreshes, and showCorners() fills the table again
    // from the square that runs or, failing that, ran last.
    TableCorners->setRowCount(0);
    QString why;
    showOutcome(control_.driveSquare(*side, ComboCorners->currentIndex() == 0, &why), why);
}

// Runs at each change of the text, so typing 12 sets 1 and then 12. A value out of range, or none,
// leaves the control's declination as it was, and the message names the one still in force.
void SteeringWindow::declinationEdited(const QString &text) {
    const std::optional<double> value = numtext::readNumber(text);
    if (!value || *value < -180 || *value > 180) {
        showOutcome(false, tr("\"Declination\" must be degrees from -180 to 180; still %1")
                               .arg(degreesText(control_.declination())));
        return;
    }
    control_.setDeclination(*value);
    // Nothing was started here; success is reported so that an earlier refusal is cleared.
    showOutcome(true, QString());
}
