#include "steering_window.h"

#include "heading_plot.h"
#include "number_text.h"
#include "square_drive.h"
#include "steering_control.h"
#include "ui_units.h"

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
QString degreesText(const std::optional<double> &value) {
    return value ? numtext::formatFixed(*value, 1) + QStringLiteral("°") : QStringLiteral("–");
}
} // namespace

SteeringWindow::SteeringWindow(steering::SteeringControl &control, QWidget *parent)
    : QWidget(parent), control_(control) {
    setObjectName(QStringLiteral("SteeringWindow"));
    setWindowTitle(tr("Steering"));
    setFont(ui::sansFont()); // the described windows' family

    const auto named = [this](auto *widget, const char *name, const QString &caption,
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
    plot = new HeadingPlot(control_, this);
    LabelState = named(new QLabel(this), "LabelState", tr("State"),
                       tr("What the steering is doing, or how it last ended"));
    LabelState->setFrameShape(QFrame::StyledPanel);
    LabelState->setWordWrap(true);
    LabelState->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    LabelWarning->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    connect(ButtonTurnTo, &QPushButton::clicked, this, &SteeringWindow::turnTo);
    connect(TextTarget, &QLineEdit::returnPressed, ButtonTurnTo, &QPushButton::click);
    connect(ButtonMinus90, &QPushButton::clicked, this, [this] { turnBy(-90); });
    connect(ButtonPlus90, &QPushButton::clicked, this, [this] { turnBy(90); });
    connect(CheckHold, &QCheckBox::toggled, this, [this](bool on) { control_.setHoldHeading(on); });
    connect(ButtonSquare, &QPushButton::clicked, this, &SteeringWindow::square);
    connect(TextDeclination, &QLineEdit::textChanged, this, &SteeringWindow::declinationEdited);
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
    controls->setColumnStretch(5, 1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(plot, 3);
    TableCorners->setFixedWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("Corner 4 (end)  -180.0°")) + 24);
    middle->addWidget(TableCorners, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(readouts);
    layout->addWidget(LabelWarning);
    layout->addLayout(controls);
    layout->addLayout(middle, 1);
    layout->addWidget(LabelState);

    // The plot scrolls with time even while no reading comes.
    repaint_.setInterval(200);
    connect(&repaint_, &QTimer::timeout, &pacer_, &FramePacer::request);
    repaint_.start();
    // Readings that come often enough scroll it themselves: the timer waits for a pause.
    connect(&control_, &steering::SteeringControl::changed, &repaint_,
            qOverload<>(&QTimer::start));
    refresh();
}

bool SteeringWindow::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool turn = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right;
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
    LabelWarning->setVisible(!control_.calibrated());
    if (control_.supervisor().active())
        failure_.clear();
    const QString state = failure_.isEmpty() ? control_.stateText() : failure_;
    LabelState->setText(state);
    showCorners();
    plot->update();
}

void SteeringWindow::showCorners() {
    const auto *square = dynamic_cast<const steering::SquareDrive *>(control_.supervisor().mode());
    if (!square)
        square = dynamic_cast<const steering::SquareDrive *>(control_.supervisor().lastMode());
    if (!square)
        return;
    const std::vector<double> &corners = square->cornerErrors();
    TableCorners->setRowCount(static_cast<int>(corners.size()));
    for (int i = 0; i < static_cast<int>(corners.size()); ++i) {
        const bool last = i == steering::SquareDrive::kSides - 1;
        TableCorners->setItem(
            i, 0, new QTableWidgetItem(last ? tr("%1 (end)").arg(i + 1) : QString::number(i + 1)));
        TableCorners->setItem(i, 1, new QTableWidgetItem(degreesText(corners[i])));
    }
}

void SteeringWindow::showOutcome(bool started, const QString &why) {
    failure_ = started ? QString() : why;
    refresh();
}

void SteeringWindow::turnTo() {
    const std::optional<double> target = numtext::readNumber(TextTarget->text());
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
    TableCorners->setRowCount(0);
    QString why;
    showOutcome(control_.driveSquare(*side, ComboCorners->currentIndex() == 0, &why), why);
}

void SteeringWindow::declinationEdited(const QString &text) {
    const std::optional<double> value = numtext::readNumber(text);
    if (!value || *value < -180 || *value > 180) {
        showOutcome(false, tr("\"Declination\" must be degrees from -180 to 180; still %1")
                               .arg(degreesText(control_.declination())));
        return;
    }
    control_.setDeclination(*value);
    showOutcome(true, QString());
}
