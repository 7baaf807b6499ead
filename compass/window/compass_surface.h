#pragma once

#include "compass_plot.h"

#include <QWidget>

// The compass window's drawing surface: shows the retained picture and reports mouse
// presses in the plot's user coordinates. It lies behind the window's controls, so presses
// on them never reach it.
class CompassSurface : public QWidget {
    Q_OBJECT
public:
    explicit CompassSurface(QWidget *parent = nullptr);

    CompassPlot &plot() { return plot_; }
    const CompassPlot &plot() const { return plot_; }

    // Makes the retained picture as large as the surface, but no larger than bound in
    // either direction: a window far larger than the screen is shown scaled from a picture
    // of the screen's size, rather than costing memory and time for pixels nobody sees.
    void resizePicture(QSize bound);
    // A rectangle of the picture's pixels as the surface's own pixels that show it.
    QRect toSurface(const QRect &picture) const;

signals:
    void pressed(QPointF user);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    CompassPlot plot_;
};
