#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// Numbers typed into and shown in the windows' text boxes. They follow the user's locale
// (decimal separator) in both directions; numbers sent to the robot never pass through here.
namespace numtext {

// The number in a text box, read with the locale's rules; blanks around it are ignored.
// Empty text, text that is not a number, and text that reads as a non-finite value
// ("nan", "inf", "1e400") all give no number.
std::optional<double> readNumber(const QString &text, const QLocale &locale = QLocale());

// Round to nearest, ties to even. The value must be finite and fit the result type.
double roundHalfEven(double value);

// The shortest general decimal form of a single-precision value, at most seven significant
// digits, with the locale's decimal separator and no group separators.
QString formatSingle(float value, const QLocale &locale = QLocale());

// The general decimal form of a double with up to 15 significant digits, locale separator,
// no group separators.
QString formatDouble15(double value, const QLocale &locale = QLocale());

} // namespace numtext
