/*
 * Shows the model's robots as tiles and passes button clicks on to the commander. The tile list
 * runs parallel to the model's robots, so one index means the same robot in both. A new robot gets
 * its tile at once; a change is noted by name and drawn when a short timer fires, while a slower
 * timer redraws every tile because the "last heard" texts age without any news. Rights and broker
 * state have signals of their own and rewrite their labels and buttons whole.
 */
#include "fleet_window.h"

#include "fleet_commander.h"
#include "robot_tile.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <utility>

FleetWindow::FleetWindow(FleetCommander &commander, QWidget *parent)
    : QWidget(parent), commander_(commander) {
    setWindowTitle(tr("Fleet — robot-compass"));
    // This comes before the connections because message_ is itself a receiver, and the slots and
    // the calls below use the labels, the grid and the button.
    buildControls();
    FleetModel &model = commander_.model();
    connect(&model, &FleetModel::robotAdded, this, &FleetWindow::addTile);
    connect(&model, &FleetModel::robotChanged, this, &FleetWindow::noteChanged);
    connect(&model, &FleetModel::allHoldChanged, this, &FleetWindow::showAll);
    connect(&commander_.rights(), &FleetRights::changed, this, &FleetWindow::showRights);
    connect(&commander_, &FleetCommander::stateChanged, this, &FleetWindow::showBroker);
    connect(&commander_, &FleetCommander::message, message_, &QLabel::setText);
    // Robots already in the model were added before the connection above, so their tiles are made
    // here, in rising order to match the model's indexes.
    for (int i = 0; i < model.robots().size(); ++i)
        addTile(i);
    refresh_.setInterval(kRefreshMs);
    connect(&refresh_, &QTimer::timeout, this, &FleetWindow::showAll);
    refresh_.start();
    show_.setInterval(kShowMs);
    show_.setSingleShot(true);
    connect(&show_, &QTimer::timeout, this, &FleetWindow::showChanged);
    showBroker();
    showRights();
    // As much of the screen as there is, up to six columns of tiles.
    const QRect screen = this->screen()->availableGeometry();
    // Six tiles of 210 with five gaps of 6 take 1290, which leaves 50 of the 1340 for the margins
    // and a scroll bar.
    resize(std::min(1340, screen.width() - 16), std::min(900, screen.height() - 60));
}

void FleetWindow::buildControls() {
    auto *outer = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    stopAll_ = new QPushButton(tr("Stop all"), this);
    stopAll_->setObjectName(QStringLiteral("stopAll"));
    stopAll_->setAccessibleName(stopAll_->text());
    stopAll_->setToolTip(tr("Stop every robot on the broker (robot-compass/all/stop) — Space"));
    stopAll_->setMinimumSize(180, 48);
    QFont big = stopAll_->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    stopAll_->setFont(big);
    stopAll_->setStyleSheet(QStringLiteral(
        "QPushButton { background: #c62828; color: white; border-radius: 4px; padding: 6px 18px; }"
        "QPushButton:pressed { background: #8e0000; }"
        "QPushButton:disabled { background: #bdbdbd; color: #616161; }"));
    stopAll_->setFocusPolicy(Qt::TabFocus);
    top->addWidget(stopAll_);
    auto *column = new QVBoxLayout;
    broker_ = new QLabel(this);
    broker_->setObjectName(QStringLiteral("broker"));
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    rights_ = new QLabel(this);
    rights_->setObjectName(QStringLiteral("rights"));
    rights_->setWordWrap(true);
    for (QLabel *label : {broker_, count_, message_, rights_}) {
        // The default format would take text that looks like markup as rich text; plain text shows
        // it character for character.
        label->setTextFormat(Qt::PlainText);
        column->addWidget(label);
    }
    top->addLayout(column, 1);
    outer->addLayout(top);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("robots"));
    scroll_->setWidgetResizable(true);
    // No sideways scrolling: arrange() changes the number of columns to suit the width instead.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_ = new QWidget(scroll_);
    layout_ = new QGridLayout(grid_);
    layout_->setSpacing(6);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll_->setWidget(grid_);
    // The filter goes on once the grid layout exists, because a resize leads to arrange(), which
    // uses it.
    scroll_->viewport()->installEventFilter(this);
    outer->addWidget(scroll_, 1);

    connect(stopAll_, &QPushButton::clicked, &commander_, &FleetCommander::stopAll);
    // Space stops every robot whichever control has the focus: a shortcut comes before the
    // focused button's own use of the key.
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    // Space goes through the button's click, so it takes the same path as the mouse and does
    // nothing while the button is off.
    connect(space, &QShortcut::activated, stopAll_, [this] {
        if (stopAll_->isEnabled())
            stopAll_->click();
    });
}

RobotTile *FleetWindow::tile(const QString &robot) const {
    for (RobotTile *t : tiles_)
        if (t->name() == robot)
            return t;
    return nullptr;
}

// Inserting at the model's index moves the later tiles up by one, as in the model. The tile is
// filled first, which gives it its name, and then the rights are applied, since its buttons start
// out enabled.
void FleetWindow::addTile(int index) {
    auto *t = new RobotTile(grid_);
    connect(t, &RobotTile::stopClicked, &commander_, &FleetCommander::stop);
    connect(t, &RobotTile::holdClicked, &commander_, &FleetCommander::toggleHold);
    connect(t, &RobotTile::identifyClicked, &commander_, &FleetCommander::identify);
    tiles_.insert(index, t);
    showTile(index);
    showRights();
    columns_ = 0; // the order changed: every tile is placed again
    arrange();
    count_->setText(tr("%n robot(s) on the broker", nullptr, int(tiles_.size())));
}

void FleetWindow::showTile(int index) {
    const FleetModel &model = commander_.model();
    // indexOf() may find no robot for a noted name, so an index outside the list is passed over.
    if (index < 0 || index >= tiles_.size())
        return;
    const RobotState &robot = model.robots().at(index);
    tiles_.at(index)->show(robot, model.heardText(robot), model.silent(robot), model.allHeld());
    emit tileUpdated(robot.name);
}

// Keeps names, not indexes, because a robot added before the timer fires can shift the indexes. A
// running timer is not restarted, or steady news would put the redraw off for ever: changes at 0,
// 50 and 190 ms give one redraw at about 200 ms, and a robot that changed twice is drawn once.
void FleetWindow::noteChanged(int index) {
    changed_.insert(commander_.model().robots().at(index).name);
    if (!show_.isActive())
        show_.start();
}

void FleetWindow::showChanged() {
    const FleetModel &model = commander_.model();
    // The set is emptied before the loop and the taken copy is walked, so a change noted during
    // tileUpdated waits for the next round and does not alter the set in use.
    for (const QString &name : std::exchange(changed_, {}))
        showTile(model.indexOf(name));
}

// Everything is drawn here, so the noted names are dropped; if show_ is still running, it then
// finds an empty set.
void FleetWindow::showAll() {
    changed_.clear();
    for (int i = 0; i < tiles_.size(); ++i)
        showTile(i);
}

void FleetWindow::showRights() {
    const FleetRights &rights = commander_.rights();
    using fleet_topics::Command;
    const auto apply = [&rights](QPushButton *button, Command command, const QString &tip) {
        const bool may = rights.mayTry(command);
        button->setEnabled(may);
        button->setToolTip(may ? tip : rights.why(command));
    };
    apply(stopAll_, Command::Stop,
          tr("Stop every robot on the broker (robot-compass/all/stop) — Space"));
    for (RobotTile *t : std::as_const(tiles_)) {
        apply(t->stopButton(), Command::Stop, tr("Stop this robot (robot-compass/NAME/stop)"));
        t->holdButton()->setEnabled(rights.mayTry(Command::Hold));
        if (!rights.mayTry(Command::Hold))
            t->holdButton()->setToolTip(rights.why(Command::Hold));
        apply(t->identifyButton(), Command::Identify,
              tr("Flash this robot's window and show its name large, for 5 s"));
    }
    // The buttons that are off, gathered by the reason: "Stop, Hold, Identify off: ...".
    QStringList reasons;
    // The hash groups the words by reason but has no order, so the list beside it keeps the
    // reasons as first met. With Stop and Identify refused for X and Hold for Y, the label reads
    // "Stop, Identify off: X; Hold off: Y".
    QHash<QString, QStringList> off;
    for (const auto &[command, word] :
         {std::pair{Command::Stop, tr("Stop")}, std::pair{Command::Hold, tr("Hold")},
          std::pair{Command::Identify, tr("Identify")}}) {
        if (rights.mayTry(command))
            continue;
        const QString why = rights.why(command);
        if (!off.contains(why))
            reasons << why;
        off[why] << word;
    }
    QStringList refused;
    for (const QString &why : std::as_const(reasons))
        refused << tr("%1 off: %2").arg(off.value(why).join(QStringLiteral(", ")), why);
    rights_->setText(refused.join(QStringLiteral("; ")));
    // Hidden when nothing is refused, so that the empty label takes no room in the column.
    rights_->setVisible(!refused.isEmpty());
}

void FleetWindow::showBroker() {
    // One arg() call with all three texts fills the places together, so a "%1" inside a name is
    // not replaced in turn.
    broker_->setText(tr("Broker %1 as %2: %3")
                         .arg(commander_.client().settings().broker.text(), commander_.name(),
                              commander_.client().stateText()));
}

bool FleetWindow::eventFilter(QObject *watched, QEvent *event) {
    // The viewport, not the window: a scroll bar that comes or goes changes its width alone.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize)
        arrange();
    // The event is passed on, as the viewport still needs its own resize.
    return QWidget::eventFilter(watched, event);
}

// n tiles need n * 210 + (n - 1) * 6 pixels, hence one gap is added to the width before dividing
// by 216: 1290 gives 6 columns, 1289 gives 5. At least one column is kept, which also keeps the
// division below from being by zero. The result is never 0, so a columns_ of 0 forces a new
// layout.
void FleetWindow::arrange() {
    const int width = scroll_->viewport()->width();
    const int columns = std::max(1, (width + layout_->horizontalSpacing()) /
                                        (RobotTile::kWidth + layout_->horizontalSpacing()));
    if (columns == columns_)
        return;
    columns_ = columns;
    // removeWidget() only takes a tile out of the layout and does not delete it. With 6 columns,
    // tile 7 then goes to row 1, column 1.
    for (RobotTile *t : std::as_const(tiles_))
        layout_->removeWidget(t);
    for (int i = 0; i < tiles_.size(); ++i)
        layout_->addWidget(tiles_.at(i), i / columns, i % columns);
}
