#pragma once

#include <QObject>
#include <QString>
#include <optional>

// The offsets the scan adds to the raw vector, held as the operator wrote them: the texts of
// the compass window's "+dx" and "+dy" boxes, "0" at start. A text is read as a number in the
// locale's form each time it is used, so a scan uses whatever the boxes hold at that moment,
// and a text that is no number holds that component of the corrected vector (the scan keeps
// it as it was; a click leaves it alone).
class CompassOffsets : public QObject {
    Q_OBJECT
public:
    enum class Axis { X, Y };
    Q_ENUM(Axis)

    explicit CompassOffsets(QObject *parent = nullptr);

    QString text(Axis axis) const { return axis == Axis::X ? x_ : y_; }
    // The number the text reads as now, or nothing.
    std::optional<double> value(Axis axis) const;

    // The operator typed into a box: the text is taken as it is and, as the box already
    // shows it, not written back.
    void type(Axis axis, const QString &text);
    // A click on the plot: each offset that holds a number moves by its delta and is written
    // in the 15-digit general form; one that holds no number, or would leave the range of a
    // number the box can read back, stays as it is.
    void shift(double dx, double dy);
    // Both texts at once (a calibration applied or undone), written even where unchanged.
    void write(const QString &x, const QString &y);

signals:
    // A text was written here (not typed): the box shows it.
    void written(CompassOffsets::Axis axis, const QString &text);
    // Either offset's text changed, typed, clicked or written: the correction is another.
    void changed();

private:
    QString &textOf(Axis axis) { return axis == Axis::X ? x_ : y_; }

    QString x_ = QStringLiteral("0");
    QString y_ = QStringLiteral("0");
};
