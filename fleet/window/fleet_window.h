#pragma once

#include <QList>
#include <QSet>
#include <QTimer>
#include <QWidget>

class FleetCommander;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class RobotTile;

// The fleet view: every robot on the broker as a tile, in rows that fill the window's width
// (scrolled where they do not fit), a large "Stop all" at the top (Space, wherever the focus
// is), the broker's state and what was last sent. A button that the broker does not let this
// login use is off, with the reason as its tooltip and in the window.
class FleetWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 1000; // "last heard" and silence
    // A robot's news is shown at most this often: 50 robots at 10 readings a second would
    // otherwise redraw a tile 500 times a second.
    static constexpr int kShowMs = 200;

    explicit FleetWindow(FleetCommander &commander, QWidget *parent = nullptr);

    QPushButton *stopAllButton() const { return stopAll_; }
    RobotTile *tile(const QString &robot) const;
    const QList<RobotTile *> &tiles() const { return tiles_; }
    QLabel *messageLabel() const { return message_; }
    QLabel *rightsLabel() const { return rights_; }
    QScrollArea *scrollArea() const { return scroll_; }

signals:
    // A tile shows the robot's state anew.
    void tileUpdated(const QString &robot);

protected:
    // The viewport's resizes: the tiles go into as many columns as it has room for.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void addTile(int index);
    void showTile(int index);
    void noteChanged(int index);
    void showChanged();
    void showAll();
    void showRights();
    void showBroker();
    void arrange();

    FleetCommander &commander_;
    QPushButton *stopAll_ = nullptr;
    QLabel *broker_ = nullptr;
    QLabel *count_ = nullptr;
    QLabel *message_ = nullptr;
    QLabel *rights_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *grid_ = nullptr;
    QGridLayout *layout_ = nullptr;
    QList<RobotTile *> tiles_; // in the model's order
    int columns_ = 0;
    QTimer refresh_;
    QTimer show_;
    QSet<QString> changed_; // robots with news not yet shown
};
