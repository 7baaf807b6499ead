#include "compass_offsets.h"

#include "number_text.h"

#include <cmath>

namespace {

// The offset after a shift, or nothing when the text holds no number (it then stays).
std::optional<QString> shifted(const QString &text, double delta) {
    const std::optional<double> offset = numtext::readNumber(text);
    if (!offset)
        return std::nullopt;
    const double value = *offset + delta;
    if (!std::isfinite(value))
        return std::nullopt;
    // Near the largest double, 15 digits round up past it and the text would no longer
    // read as a number.
    const QString shiftedText = numtext::formatDouble15(value);
    if (!numtext::readNumber(shiftedText))
        return std::nullopt;
    return shiftedText;
}

} // namespace

CompassOffsets::CompassOffsets(QObject *parent) : QObject(parent) {}

std::optional<double> CompassOffsets::value(Axis axis) const {
    return numtext::readNumber(text(axis));
}

void CompassOffsets::type(Axis axis, const QString &text) {
    if (textOf(axis) == text)
        return;
    textOf(axis) = text;
    emit changed();
}

void CompassOffsets::shift(double dx, double dy) {
    bool moved = false;
    for (const auto &[axis, delta] : {std::pair{Axis::X, dx}, std::pair{Axis::Y, dy}}) {
        if (const auto text = shifted(this->text(axis), delta)) {
            textOf(axis) = *text;
            emit written(axis, *text);
            moved = true;
        }
    }
    if (moved)
        emit changed();
}

void CompassOffsets::write(const QString &x, const QString &y) {
    x_ = x;
    y_ = y;
    emit written(Axis::X, x_);
    emit written(Axis::Y, y_);
    emit changed();
}
