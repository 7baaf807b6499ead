#pragma once

#include "steering_control.h"

#include <QWidget>

// Heading and target against time over the last 30 s, so that overshoot and settling show:
// the heading in blue, the target in orange, time running to the right.
class HeadingPlot : public QWidget {
    Q_OBJECT
public:
    explicit HeadingPlot(const steering::SteeringControl &control, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {480, 200}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const steering::SteeringControl &control_;
};
