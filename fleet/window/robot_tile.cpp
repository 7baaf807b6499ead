/*
 * Builds one robot's tile and refills it whenever the window hands over the robot's state. The
 * labels, the compass and the buttons are made once; show() then rewrites all the texts and keeps
 * no copy of the state beyond the name and whether a hold applies. A click only emits a signal
 * with the robot's name, which is empty until the first show(), so a tile has to be filled before
 * it is used. The lines and the compass sit in a widget of their own, which can be greyed without
 * the buttons.
 */
#include "robot_tile.h"

#include "needle_view.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

void setLine(QLabel *label, const QString &text) {
    label->setText(text);
    label->setToolTip(text);
}

} // namespace

RobotTile::RobotTile(QWidget *parent) : QFrame(parent) {
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(kWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 4, 6, 4);
    outer->setSpacing(2);

    details_ = new QWidget(this);
    // The short lines beside the compass, the long ones below across the whole tile.
    auto *grid = new QGridLayout(details_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    const auto line = [this, grid](const char *name, int row, int columns) {
        auto *label = new QLabel(details_);
        label->setObjectName(QLatin1String(name));
        label->setTextFormat(Qt::PlainText);
        // A long text is cut at the tile's edge; the whole of it is the tooltip.
        label->setMinimumWidth(1);
        // Ignored keeps the text's length out of the layout, so a long line cannot press on the
        // compass or on the tile's fixed width.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(label, row, 0, 1, columns);
        return label;
    };
    title_ = line("name", 0, 1);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    scans_ = line("scans", 1, 1);
    driver_ = line("driver", 2, 1);
    link_ = line("link", 3, 2);
    calibration_ = line("calibration", 4, 2);
    automatic_ = line("automatic", 5, 2);
    heard_ = line("heard", 6, 2);
    needle_ = new NeedleView(details_);
    // The compass takes column 1 of rows 0 to 2, which is why the lines there span one column and
    // those from row 3 on span two.
    grid->addWidget(needle_, 0, 1, 3, 1, Qt::AlignRight | Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    outer->addWidget(details_);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    const auto button = [this, buttons](const char *name, const QString &caption,
                                        const QString &tip) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setAccessibleName(caption);
        b->setToolTip(tip);
        // A mouse click does not move the focus here; the Tab key still does.
        b->setFocusPolicy(Qt::TabFocus);
        buttons->addWidget(b);
        return b;
    };
    stop_ = button("stop", tr("Stop"), tr("Stop this robot (robot-compass/NAME/stop)"));
    hold_ = button("hold", tr("Hold"),
                   tr("Hold this robot: stopped, and every drive of its program refused until "
                      "released here (a retained robot-compass/NAME/hold)"));
    hold_->setCheckable(true);
    identify_ = button("identify", tr("Identify"),
                       tr("Flash this robot's window and show its name large, for 5 s"));
    outer->addLayout(buttons);
    connect(stop_, &QPushButton::clicked, this, [this] { emit stopClicked(name_); });
    connect(hold_, &QPushButton::clicked, this, [this] {
        // The button shows the hold the broker has, not the click: the message brings it.
        hold_->setChecked(!hold_->isChecked());
        emit holdClicked(name_);
    });
    connect(identify_, &QPushButton::clicked, this, [this] { emit identifyClicked(name_); });
}

// This hides QWidget::show(): it fills the tile and has nothing to do with making it visible.
void RobotTile::show(const RobotState &robot, const QString &heard, bool silent, bool allHeld) {
    name_ = robot.name;
    setObjectName(QStringLiteral("tile-%1").arg(robot.name));
    setAccessibleName(robot.name);
    needle_->setBearing(robot.bearing);
    // The robot's own hold comes before the hold on all: with both, the title says "held", not
    // "held (all)".
    setLine(title_, robot.held ? tr("%1 — held").arg(robot.name)
                    : allHeld  ? tr("%1 — held (all)").arg(robot.name)
                               : robot.name);
    setLine(link_, robot.link.isEmpty() ? tr("link: not told") : robot.link);
    // A rate of 9.96 with a share of 0.956 reads "10.0 scans/s, 96% read"; an unknown share adds
    // nothing.
    QString scans = robot.scansPerS ? tr("%1 scans/s").arg(*robot.scansPerS, 0, 'f', 1)
                                    : tr("scans/s: not told");
    if (robot.readingShare)
        scans += tr(", %1% read").arg(std::lround(*robot.readingShare * 100));
    setLine(scans_, scans);
    // replace() changes the string it is called on, so it works on a copy: the robot is const.
    setLine(calibration_,
            tr("calibration: %1")
                .arg(robot.verdict.isEmpty()
                         ? tr("not told")
                         : QString(robot.verdict).replace(QLatin1Char('-'), QLatin1Char(' '))));
    setLine(driver_, tr("drives: %1").arg(robot.driver.isEmpty() ? tr("not told") : robot.driver));
    setLine(automatic_,
            tr("automatic: %1").arg(robot.automatic.isEmpty() ? tr("none") : robot.automatic));
    // Offline is tested before silent, so a robot that is both is called offline. The first case
    // needs a robot that is offline and has no time of being heard, where "last heard" would have
    // nothing to tell.
    QString heardLine = !robot.online && robot.lastHeardMs < 0
                            ? tr("offline since before this view started")
                        : !robot.online ? tr("offline, last heard %1").arg(heard)
                        : silent        ? tr("silent, last heard %1").arg(heard)
                                        : tr("heard %1").arg(heard);
    if (robot.held && !robot.heldBy.isEmpty())
        heardLine = tr("held by %1; ").arg(robot.heldBy) + heardLine;
    setLine(heard_, heardLine);
    // Offline (its last will) or silent: greyed, the buttons still there (a hold waits for
    // the robot's return).
    details_->setEnabled(robot.online && !silent);
    // The frame marks either kind of hold, while the button below shows the robot's own hold
    // alone: under a hold on all, the frame is orange and Hold stays up. A repaint is asked for
    // only when the frame comes or goes.
    if (held_ != (robot.held || allHeld)) {
        held_ = robot.held || allHeld;
        update();
    }
    hold_->setChecked(robot.held);
    hold_->setToolTip(robot.held ? tr("Held: press to release the hold (clears the retained "
                                      "robot-compass/NAME/hold)")
                                 : tr("Hold this robot: stopped, and every drive of its program "
                                      "refused until released here (a retained "
                                      "robot-compass/NAME/hold)"));
}

// The ordinary frame is painted first, so the orange one lies on top of it.
void RobotTile::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    if (!held_)
        return;
    // A held robot stands out across the room.
    QPainter p(this);
    p.setPen(QPen(QColor(0xef, 0x6c, 0x00), 3));
    // The pen is 3 wide and centred on the line, so the rectangle is drawn in by 1: on a tile 210
    // wide the lines at x 1 and 208 cover 0 to 2 and 207 to 209, and nothing is cut off.
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}

// The order is this list's, not that of the rows: the link comes second here but stands on row 3.
QString RobotTile::text() const {
    QStringList lines;
    for (const QLabel *label : {title_, link_, scans_, calibration_, driver_, automatic_, heard_})
        lines << label->text();
    return lines.join(QLatin1Char('\n'));
}
