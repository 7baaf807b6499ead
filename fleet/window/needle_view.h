#pragma once

#include <QWidget>
#include <optional>

// A small compass: a ring with N at the top and a needle at the bearing (degrees clockwise
// from north); a dot in the middle when the bearing is unknown.
class NeedleView : public QWidget {
    Q_OBJECT
public:
    explicit NeedleView(QWidget *parent = nullptr);
    void setBearing(std::optional<double> bearing);
    std::optional<double> bearing() const { return bearing_; }
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    std::optional<double> bearing_;
};
