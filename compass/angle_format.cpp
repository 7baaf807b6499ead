#include "angle_format.h"

#include "number_text.h"

#include <cmath>

void WrapDegrees(float &angle) {
    // Infinities never come back into range and NaN is left as it is.
    if (!std::isfinite(angle))
        return;
    // Far out, subtracting 360 no longer changes a single; bring it near first.
    if (std::abs(angle) > 1.0e6f)
        angle = std::fmod(angle, 360.0f);
    while (angle > 360)
        angle -= 360;
    while (angle < 0)
        angle += 360;
}

QString FormatAngle(float value, const QLocale &locale) {
    // The added thousandth keeps the separator in place for whole degrees; the leading
    // thousands digit is dropped, and the fifth character truncates the tenths.
    const double shifted = static_cast<double>(value) + 1000.001;
    return numtext::formatDouble15(shifted, locale).mid(1, 5);
}
