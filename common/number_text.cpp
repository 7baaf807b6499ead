#include "number_text.h"

#include <cfenv>
#include <cmath>

namespace numtext {

namespace {

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Appends the ASCII digits at text[*pos...] to out; returns how many there were.
int takeDigits(const QString &text, qsizetype *pos, QString *out) {
    int count = 0;
    while (*pos < text.size() && isAsciiDigit(text.at(*pos))) {
        out->append(text.at(*pos));
        ++*pos;
        ++count;
    }
    return count;
}

// The C locale's general form, its exponent reduced to "e", an optional "-" and the digits
// without leading zeros ("1e+07" becomes "1e7"), the point replaced by the locale's
// separator.
QString general(double value, int precision, const QLocale &locale) {
    QString text = QLocale::c().toString(value, 'g', precision);
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    QString exponent;
    if (e >= 0) {
        QString digits = text.mid(e + 1);
        const bool negative = digits.startsWith(QLatin1Char('-'));
        if (negative || digits.startsWith(QLatin1Char('+')))
            digits.remove(0, 1);
        while (digits.size() > 1 && digits.startsWith(QLatin1Char('0')))
            digits.remove(0, 1);
        exponent = QStringLiteral("e") + (negative ? QStringLiteral("-") : QString()) + digits;
        text.truncate(e);
    }
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text + exponent;
}

} // namespace

std::optional<double> readNumber(const QString &text, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    const QString separator = locale.decimalPoint();
    QString ascii;
    qsizetype pos = 0;
    if (pos < trimmed.size() &&
        (trimmed.at(pos) == QLatin1Char('-') || trimmed.at(pos) == QLatin1Char('+')))
        ascii.append(trimmed.at(pos++));
    int mantissaDigits = takeDigits(trimmed, &pos, &ascii);
    if (!separator.isEmpty() && trimmed.mid(pos).startsWith(separator)) {
        pos += separator.size();
        ascii.append(QLatin1Char('.'));
        mantissaDigits += takeDigits(trimmed, &pos, &ascii);
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (pos < trimmed.size() && trimmed.at(pos).toLower() == QLatin1Char('e')) {
        ascii.append(QLatin1Char('e'));
        ++pos;
        if (pos < trimmed.size() &&
            (trimmed.at(pos) == QLatin1Char('-') || trimmed.at(pos) == QLatin1Char('+')))
            ascii.append(trimmed.at(pos++));
        if (takeDigits(trimmed, &pos, &ascii) == 0)
            return std::nullopt;
    }
    if (pos != trimmed.size())
        return std::nullopt;

    bool ok = false;
    const double value = QLocale::c().toDouble(ascii, &ok);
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
    return general(static_cast<double>(value), 7, locale);
}

QString formatDouble15(double value, const QLocale &locale) {
    return general(value, 15, locale);
}

QString formatFixed(double value, int decimals, const QLocale &locale) {
    QString text = QLocale::c().toString(value, 'f', decimals);
    text.replace(QLatin1Char('.'), locale.decimalPoint());
    return text;
}

} // namespace numtext
