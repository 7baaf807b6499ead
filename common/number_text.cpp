#include "number_text.h"

#include <cfenv>
#include <cmath>

namespace numtext {

namespace {

QLocale forDisplay(QLocale locale) {
    // Group separators would break fixed-position readouts such as "045.3".
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

std::optional<double> readNumber(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = locale.toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double roundHalfEven(double value) {
    // nearbyint follows the current rounding mode; the program never changes it from
    // round-to-nearest, which breaks ties to even.
    return std::nearbyint(value);
}

QString formatSingle(float value, const QLocale &locale) {
    return forDisplay(locale).toString(static_cast<double>(value), 'g', 7);
}

QString formatDouble15(double value, const QLocale &locale) {
    return forDisplay(locale).toString(value, 'g', 15);
}

} // namespace numtext
