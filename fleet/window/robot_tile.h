#pragma once

#include "fleet_model.h"

#include <QFrame>

class NeedleView;
class QLabel;
class QPushButton;

// One robot in the fleet window: its name, a small compass at its bearing, the link, the
// scans, the calibration, who drives, the automatic mode, when it was last heard, and its
// "Stop", "Hold" and "Identify" buttons. Greyed while offline.
class RobotTile : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 210;

    explicit RobotTile(QWidget *parent = nullptr);

    // The robot as the model has it now; silent: online but not heard for a while.
    void show(const RobotState &robot, const QString &heard, bool silent, bool allHeld);
    QString name() const { return name_; }

    QPushButton *stopButton() const { return stop_; }
    QPushButton *holdButton() const { return hold_; }
    QPushButton *identifyButton() const { return identify_; }
    NeedleView *needle() const { return needle_; }
    // The texts shown, one a line, for tests and the screen reader.
    QString text() const;

signals:
    void stopClicked(const QString &robot);
    void holdClicked(const QString &robot);
    void identifyClicked(const QString &robot);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString name_;
    bool held_ = false;
    NeedleView *needle_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *link_ = nullptr;
    QLabel *scans_ = nullptr;
    QLabel *calibration_ = nullptr;
    QLabel *driver_ = nullptr;
    QLabel *automatic_ = nullptr;
    QLabel *heard_ = nullptr;
    QWidget *details_ = nullptr;
    QPushButton *stop_ = nullptr;
    QPushButton *hold_ = nullptr;
    QPushButton *identify_ = nullptr;
};
