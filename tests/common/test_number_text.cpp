/*
 * Pins down how numtext turns numbers into text and back under different locales. The writing
 * tests cover formatDouble15, formatSingle and formatFixed, the reading test covers readNumber
 * with accepted and refused texts, and the round trip joins both directions. The rule throughout
 * is ASCII digits, an ASCII minus, a plain e for the exponent and no group separators, with the
 * decimal separator alone taken from the locale. Locales are passed in by name, so the results do
 * not depend on the machine's settings.
 */
#include "number_text.h"

#include <QTest>
#include <cmath>

// Box texts take the locale's decimal separator and nothing else of its number form.
class TestNumberText : public QObject {
    Q_OBJECT
private slots:
    void written_data();
    void written();
    void readBack_data();
    void readBack();
    void read_data();
    void read();
    void fixed_data();
    void fixed();
};

namespace {

// Arabic and Persian rows expect this separator between ASCII digits; the locales' own digits are
// not used.
const QString kArabicSeparator = QStringLiteral("\u066B");

} // namespace

void TestNumberText::written_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("single"); // formatSingle rather than formatDouble15
    QTest::addColumn<QString>("text");

    // The value has 15 significant digits, and every one must appear in the text; a format with
    // fewer would change the offset.
    const double offset = -39.0218376859995;
    QTest::newRow("C offset") << "C" << offset << false << "-39.0218376859995";
    QTest::newRow("Hebrew offset") << "he_IL" << offset << false << "-39.0218376859995";
    QTest::newRow("Arabic offset")
        << "ar_EG" << offset << false << "-39" + kArabicSeparator + "0218376859995";
    QTest::newRow("Persian offset")
        << "fa_IR" << offset << false << "-39" + kArabicSeparator + "0218376859995";
    QTest::newRow("German offset") << "de_DE" << offset << false << "-39,0218376859995";
    QTest::newRow("Swedish offset") << "sv_SE" << offset << false << "-39,0218376859995";
    // As a single this value is not exactly -67.04597. The text must stop at its seven digits and
    // not spell out the digits of the stored binary value.
    QTest::newRow("Hebrew readout") << "he_IL" << -67.04597 << true << "-67.04597";
    QTest::newRow("Swedish readout") << "sv_SE" << -67.04597 << true << "-67,04597";
    QTest::newRow("Arabic whole") << "ar_EG" << -1234567.0 << true << "-1234567";
    // Large and small values switch to an exponent, written without a plus sign or leading zeros:
    // 1,5e20 and 2,5e-7.
    QTest::newRow("Swedish large") << "sv_SE" << 1.5e20 << false << "1,5e20";
    QTest::newRow("Swedish small") << "sv_SE" << -2.5e-7 << true << "-2,5e-7";
    QTest::newRow("Persian large") << "fa_IR" << -3e12 << true << "-3e12";
    // English number form would give 12,345.5, and readNumber refuses a group separator.
    QTest::newRow("no groups") << "en_US" << 12345.5 << false << "12345.5";
}

void TestNumberText::written() {
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(bool, single);
    QFETCH(QString, text);
    const QLocale loc(locale);
    // Both formats share a column of doubles, so the value is narrowed to a float just before
    // formatSingle sees it.
    const QString written = single ? numtext::formatSingle(static_cast<float>(value), loc)
                                   : numtext::formatDouble15(value, loc);
    QCOMPARE(written, text);
}

void TestNumberText::readBack_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");

    for (const char *locale : {"C", "he_IL", "ar_EG", "fa_IR", "ur_PK", "de_DE", "sv_SE"}) {
        // Seven locales times five values make 35 rows. Every nonzero value stays within the range
        // of a float, so the narrowing in readBack neither overflows nor gives zero.
        for (const double value : {-39.0218376859995, -1e-9, 6.02214076e23, -5.0, 0.0}) {
            // The %g shortens the number in the row title only; the column keeps the full value.
            QTest::addRow("%s %g", locale, value) << QString::fromLatin1(locale) << value;
        }
    }
}

// Whatever the program writes into a box, it reads back: a click's new offset, a readout.
void TestNumberText::readBack() {
    QFETCH(QString, locale);
    QFETCH(double, value);
    const QLocale loc(locale);

    const std::optional<double> fromDouble =
        numtext::readNumber(numtext::formatDouble15(value, loc), loc);
    QVERIFY(fromDouble);
    // QCOMPARE on doubles allows a relative difference of about one part in 10^12. For an expected
    // 0 that leaves no margin.
    QCOMPARE(*fromDouble, value);

    const float single = static_cast<float>(value);
    const std::optional<double> fromSingle =
        numtext::readNumber(numtext::formatSingle(single, loc), loc);
    QVERIFY(fromSingle);
    // Reading gives the double nearest to the text, which need not equal the float's exact value.
    // Narrowing it back first compares like with like.
    QCOMPARE(static_cast<float>(*fromSingle), single);
}

void TestNumberText::read_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<double>("value");

    QTest::newRow("plain") << "C"
                           << "100" << true << 100.0;
    QTest::newRow("blanks") << "C"
                            << "  -3.5 " << true << -3.5;
    QTest::newRow("plus") << "C"
                          << "+7" << true << 7.0;
    QTest::newRow("lower exponent") << "C"
                                    << "1.5e3" << true << 1500.0;
    QTest::newRow("upper exponent") << "C"
                                    << "1.5E3" << true << 1500.0;
    QTest::newRow("signed exponent") << "sv_SE"
                                     << "2,5E-2" << true << 0.025;
    QTest::newRow("exponent with plus") << "de_DE"
                                        << "1e+2" << true << 100.0;
    // Digits on one side of the separator are enough; a separator without any digits is refused
    // further down.
    QTest::newRow("no leading digit") << "C"
                                      << ".5" << true << 0.5;
    QTest::newRow("German comma") << "de_DE"
                                  << "3,7" << true << 3.7;
    QTest::newRow("Arabic separator") << "ar_EG"
                                      << "-39" + kArabicSeparator + "5" << true << -39.5;
    QTest::newRow("Hebrew minus") << "he_IL"
                                  << "-10.25" << true << -10.25;

    // From here on the texts must be refused. Their 0.0 only fills the column, as read() compares
    // values for accepted rows alone.
    QTest::newRow("empty") << "C"
                           << "" << false << 0.0;
    QTest::newRow("blank") << "C"
                           << "   " << false << 0.0;
    QTest::newRow("letters") << "C"
                             << "fast" << false << 0.0;
    QTest::newRow("sign only") << "C"
                               << "-" << false << 0.0;
    QTest::newRow("separator only") << "de_DE"
                                    << "," << false << 0.0;
    QTest::newRow("exponent without digits") << "C"
                                             << "1e" << false << 0.0;
    // In German the point groups digits. Refusing it keeps 3.7 from being taken for 37, and the
    // row after it keeps 1,000 from becoming either 1 or 1000.
    QTest::newRow("point in a comma locale") << "de_DE"
                                             << "3.7" << false << 0.0;
    QTest::newRow("group separator") << "en_US"
                                     << "1,000" << false << 0.0;
    QTest::newRow("two separators") << "C"
                                    << "1.2.3" << false << 0.0;
    // The whole text has to be a number; a parser that stops at the first odd character would
    // return 12.
    QTest::newRow("trailing letters") << "C"
                                      << "12abc" << false << 0.0;
    // U+200E is an invisible left-to-right mark. This row and the next three hold signs, digits
    // and exponents that locale-aware formatting can produce, and that box texts leave out.
    QTest::newRow("direction mark") << "he_IL"
                                    << "\u200E-5" << false << 0.0;
    QTest::newRow("unicode minus") << "sv_SE"
                                   << "\u22125" << false << 0.0;
    QTest::newRow("native digits") << "ar_EG"
                                   << "\u0663" << false << 0.0;
    QTest::newRow("times ten") << "sv_SE"
                               << "1,5\u00D710^20" << false << 0.0;
    // The largest double is about 1.8e308, so this must come back empty and not as infinity.
    QTest::newRow("overflow") << "C"
                              << "1e400" << false << 0.0;
    QTest::newRow("infinity") << "C"
                              << "inf" << false << 0.0;
    QTest::newRow("nan") << "C"
                         << "nan" << false << 0.0;
}

void TestNumberText::read() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, isNumber);
    QFETCH(double, value);
    const std::optional<double> read = numtext::readNumber(text, QLocale(locale));
    // A mismatch here ends the function, so the value is dereferenced only when there is one.
    QCOMPARE(read.has_value(), isNumber);
    if (isNumber)
        QCOMPARE(*read, value);
}

void TestNumberText::fixed_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("text");

    QTest::newRow("C") << "C" << -3.14159 << 2 << "-3.14";
    QTest::newRow("Hebrew") << "he_IL" << -3.14159 << 2 << "-3.14";
    QTest::newRow("Arabic") << "ar_EG" << -1234.5 << 1 << "-1234" + kArabicSeparator + "5";
    // Missing decimals are filled with zeros: -0.25 with three of them is -0,250.
    QTest::newRow("Swedish") << "sv_SE" << -0.25 << 3 << "-0,250";
    // The last digit is rounded, not cut: 12345.6 becomes 12346. With no decimals there is no
    // separator either.
    QTest::newRow("no decimals") << "de_DE" << 12345.6 << 0 << "12346";
}

void TestNumberText::fixed() {
    QFETCH(QString, locale);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, text);
    const QLocale loc(locale);
    QCOMPARE(numtext::formatFixed(value, decimals, loc), text);
    // The text is read back and compared with the value rounded by arithmetic: -3.14159 times 100
    // rounds to -314, which gives -3.14.
    QCOMPARE(*numtext::readNumber(text, loc),
             std::round(value * std::pow(10, decimals)) / std::pow(10, decimals));
}

QTEST_GUILESS_MAIN(TestNumberText)
#include "test_number_text.moc"
