#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// Numbers typed into and shown in the windows' text boxes. Of the locale they take the
// decimal separator only: digits are always ASCII, the sign is "-" and an exponent is "e".
// A locale's whole number form would bring direction marks (Hebrew, Arabic, Persian), a
// Unicode minus, native digits or an exponent written "×10^" (Swedish), which the boxes
// could not read back. Numbers sent to the robot, CSV files and logs never pass through here.
namespace numtext {

// The number in a text box: an optional "-" or "+", ASCII digits with at most one of the
// locale's decimal separators, and an optional exponent ("e" or "E", optional sign, digits).
// Blanks around it are ignored. Anything else (group separators included), empty text and
// values that are not finite ("1e400") give no number.
std::optional<double> readNumber(const QString &text, const QLocale &locale = QLocale());

// Round to nearest, ties to even. The value must be finite and fit the result type.
double roundHalfEven(double value);

// The shortest general decimal form of a single-precision value, at most seven significant
// digits, written as readNumber reads it.
QString formatSingle(float value, const QLocale &locale = QLocale());

// The general decimal form of a double with up to 15 significant digits, written as
// readNumber reads it.
QString formatDouble15(double value, const QLocale &locale = QLocale());

// A fixed number of decimals (no exponent), written as readNumber reads it; for figures
// shown beside the boxes.
QString formatFixed(double value, int decimals, const QLocale &locale = QLocale());

} // namespace numtext
