// The program's number texts, written and read back: the readouts' and offsets' forms
// (formatSingle, formatDouble15) must read back as the number written, in every locale the
// program may run under, and the readers of the offset, "Rate" and "Port" boxes must take
// any text without failing and give only numbers in their ranges.
//
// The first byte chooses the locale; the next twelve are a double and a single written and
// read back; all the bytes after the first, as UTF-8, are a text typed into the boxes.
#include "link_session.h"
#include "number_text.h"
#include "port_map.h"
#include "run_control.h"

#include <QCoreApplication>
#include <QLocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

std::vector<QLocale> *locales = nullptr;

// Within the digits written: 15 significant digits for a double, 7 for a single, plus what
// the nearest representable value can add.
bool closeEnough(double read, double written, double relative, double smallest) {
    if (read == written)
        return true;
    return std::fabs(read - written) <= std::fabs(written) * relative + smallest;
}

void roundTripDouble(double value, const QLocale &locale) {
    if (!std::isfinite(value))
        return;
    const QString text = numtext::formatDouble15(value, locale);
    const std::optional<double> read = numtext::readNumber(text, locale);
    if (!read) {
        // Only a value within 15 digits of the largest double rounds up past it.
        if (std::fabs(value) < 1.79769313486231e308)
            std::abort();
        return;
    }
    if (!closeEnough(*read, value, 1e-14, std::numeric_limits<double>::denorm_min()))
        std::abort();
}

void roundTripSingle(float value, const QLocale &locale) {
    if (!std::isfinite(value))
        return;
    const QString text = numtext::formatSingle(value, locale);
    const std::optional<double> read = numtext::readNumber(text, locale);
    if (!read)
        std::abort();
    const float back = static_cast<float>(*read);
    if (!closeEnough(back, value, 1e-6, std::numeric_limits<float>::denorm_min()))
        std::abort();
}

void readBoxes(const QString &text, const QLocale &locale) {
    if (const std::optional<double> value = numtext::readNumber(text, locale)) {
        if (!std::isfinite(*value))
            std::abort();
        roundTripDouble(*value, locale);
    }
    // "Port" and "Rate" read with the default locale, as the windows do.
    if (const std::optional<int> port = LinkSession::portNumber(text))
        if (*port < PortMap::kFirstPort || *port > PortMap::kLastPort)
            std::abort();
    if (const std::optional<int> interval = RunControl::scanInterval(text))
        if (*interval < 1 || *interval > 10000)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    new QCoreApplication(*argc, *argv);
    // A point, a comma, right-to-left scripts with their own separators and digits, and a
    // locale whose own number form writes its exponent in words.
    locales = new std::vector<QLocale>{
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::German, QLocale::Germany),
        QLocale(QLocale::French, QLocale::France),
        QLocale(QLocale::Swedish, QLocale::Sweden),
        QLocale(QLocale::Hebrew, QLocale::Israel),
        QLocale(QLocale::Arabic, QLocale::Egypt),
        QLocale(QLocale::Persian, QLocale::Iran),
        QLocale(QLocale::Hindi, QLocale::India),
        QLocale(QLocale::Chinese, QLocale::China),
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const QLocale &locale = (*locales)[data[0] % locales->size()];
    if (QLocale() != locale)
        QLocale::setDefault(locale);
    if (size >= 1 + sizeof(double) + sizeof(float)) {
        double d;
        float f;
        std::memcpy(&d, data + 1, sizeof d);
        std::memcpy(&f, data + 1 + sizeof d, sizeof f);
        roundTripDouble(d, locale);
        roundTripSingle(f, locale);
    }
    readBoxes(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)),
              locale);
    return 0;
}
