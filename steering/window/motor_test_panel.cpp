/*
 * Lets the user start and stop the motor test, shows its progress and result, and switches the
 * subtraction of the motors' field. The panel keeps no record of whether a test is running: it
 * asks the supervisor for the current mode each time and checks its type. Presses go to the
 * control, and the display follows from signals, with changed refreshing the running state and
 * ended bringing the result.
 */
#include "motor_test_panel.h"

#include "motor_test.h"
#include "steering_control.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {
const char *const kCaption = "Motor test";
} // namespace

MotorTestPanel::MotorTestPanel(steering::SteeringControl &control, QWidget *parent)
    : QWidget(parent), control_(control) {
    ButtonMotorTest = new QPushButton(tr(kCaption), this);
    ButtonMotorTest->setObjectName(QStringLiteral("ButtonMotorTest"));
    ButtonMotorTest->setAccessibleName(tr(kCaption));
    // Space stops the robot; on a focused button it would then press it and start again.
    ButtonMotorTest->setFocusPolicy(Qt::NoFocus);
    ButtonMotorTest->setToolTip(
        tr("With the robot's wheels lifted off the ground: runs both wheels forward and back at "
           "three speeds up to the move speed and shows how far the motors shift the field "
           "(Ctrl+M); press again to stop at once"));
    CheckSubtract = new QCheckBox(tr("Subtract the motors' field"), this);
    CheckSubtract->setObjectName(QStringLiteral("CheckSubtractMotorField"));
    CheckSubtract->setAccessibleName(CheckSubtract->text());
    CheckSubtract->setToolTip(
        tr("While the robot steers by itself, take the field the last motor test measured at "
           "the wheel speeds ordered out of the reading before its bearing steers (once a test "
           "has measured a shift)"));
    // Stays disabled until a test has ended and the control holds a motor field; showResult then
    // enables it.
    CheckSubtract->setEnabled(false);
    LabelResult = new QLabel(this);
    LabelResult->setObjectName(QStringLiteral("LabelMotorTest"));
    LabelResult->setAccessibleName(tr("Motor test result"));
    LabelResult->setWordWrap(true);
    LabelResult->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *row = new QHBoxLayout;
    row->addWidget(ButtonMotorTest);
    row->addWidget(CheckSubtract);
    row->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(LabelResult);

    connect(ButtonMotorTest, &QPushButton::clicked, this, &MotorTestPanel::toggle);
    connect(CheckSubtract, &QCheckBox::toggled, this,
            [this](bool on) { control_.setSubtractMotorField(on); });
    connect(&control_, &steering::SteeringControl::changed, this, &MotorTestPanel::showState);
    // The signal's text is ignored; showResult takes what it shows from the control and the ended
    // mode.
    connect(&control_.supervisor(), &steering::SteeringSupervisor::ended, this,
            [this](const QString &, bool completed) { showResult(completed); });
    // Goes through the button's click, so the keys and the mouse share the one start-or-stop path
    // in toggle.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_M), this), &QShortcut::activated,
            ButtonMotorTest, &QPushButton::click);
}

// Decides by the mode that is running, not by the button's caption. The cast gives null for no
// mode or another kind of mode, and the press then asks for a new test.
void MotorTestPanel::toggle() {
    if (dynamic_cast<steering::MotorTest *>(control_.supervisor().mode())) {
        control_.end(tr("\"Motor test\" pressed again"));
        return;
    }
    // Filled by the control when it refuses to start, and shown in place of the last result.
    QString why;
    if (!control_.motorTest(&why))
        LabelResult->setText(why);
}

// Without a running test only the caption is reset; the label keeps its text, so later changes in
// the control don't wipe the last result.
void MotorTestPanel::showState() {
    const auto *test = dynamic_cast<const steering::MotorTest *>(control_.supervisor().mode());
    ButtonMotorTest->setText(test ? tr("Testing the motors (stop)") : tr(kCaption));
    if (test)
        LabelResult->setText(test->stateText());
}

void MotorTestPanel::showResult(bool completed) {
    // Other modes end through the same signal; they return here and leave the last test's result
    // standing.
    const auto *test = dynamic_cast<const steering::MotorTest *>(control_.supervisor().lastMode());
    if (!test)
        return;
    // Done before the check for completion, so the box follows the field the control holds even
    // after a test that was broken off.
    CheckSubtract->setEnabled(control_.motorField().has_value());
    if (!completed) {
        LabelResult->setText(control_.stateText());
        return;
    }
    // Refers into the mode object rather than copying, so it is used only within this call.
    const steering::MotorTestResult &r = test->result();
    QStringList lines;
    // The sign of the speed gives the direction and the share is a fraction: speed -20 with share
    // 0.034 reads "back at 20: 3.4% of the field".
    for (const steering::MotorTestResult::Step &s : r.steps)
        lines << tr("%1 at %2: %3% of the field, %4°")
                     .arg(s.speed > 0 ? tr("forward") : tr("back"))
                     .arg(std::abs(s.speed))
                     .arg(s.share * 100, 0, 'f', 1)
                     .arg(s.degrees, 0, 'f', 1);
    lines << tr("Worst: %1% of the field, %2° of heading: %3")
                 .arg(r.worstShare * 100, 0, 'f', 1)
                 .arg(r.worstDegrees, 0, 'f', 1)
                 .arg(r.verdict());
    LabelResult->setText(lines.join(QLatin1Char('\n')));
}
