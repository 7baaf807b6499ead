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
    // The scale's three labels, top to bottom, for a scale from middle - half to middle +
    // half (unwrapped degrees): headings, numbered on from one another so that they stay in
    // order where the scale crosses north (a heading past 360 reads on, 368 for 8).
    static QList<int> axisLabels(double middle, double half);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const steering::SteeringControl &control_;
};
