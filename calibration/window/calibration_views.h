#pragma once

#include "calibration_report.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <vector>

// The raw samples with the fitted circle, ellipse and their centres, the sensor's origin
// marked; x to the right, y up, one scale on both axes.
class SampleView : public QWidget {
    Q_OBJECT
public:
    explicit SampleView(QWidget *parent = nullptr);
    void show(const std::vector<calib::Point> &points, const calib::Report &report);
    QSize sizeHint() const override { return {260, 260}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<calib::Point> points_;
    calib::Report report_;
};

// Bearing error against heading over a full turn, one curve per correction.
class ErrorPlot : public QWidget {
    Q_OBJECT
public:
    struct Curve {
        QString label;
        QColor colour;
        std::vector<double> errors; // degrees, evenly over 0..360
    };
    explicit ErrorPlot(QWidget *parent = nullptr);
    void show(std::vector<Curve> curves);
    const std::vector<Curve> &curves() const { return curves_; }
    QSize sizeHint() const override { return {360, 180}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<Curve> curves_;
};
