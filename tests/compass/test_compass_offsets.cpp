#include "compass_offsets.h"
#include "number_text.h"

#include <QSignalSpy>
#include <QtTest>
#include <cfloat>

namespace {

using Axis = CompassOffsets::Axis;

// The axes a spy on written() heard, in order.
QList<Axis> writtenAxes(const QSignalSpy &spy) {
    QList<Axis> axes;
    for (const QList<QVariant> &args : spy)
        axes.append(args.at(0).value<Axis>());
    return axes;
}

} // namespace

class TestCompassOffsets : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void startAtZero();
    void typedTextIsReadWhenUsed_data();
    void typedTextIsReadWhenUsed();
    void shift_data();
    void shift();
    void writeShowsBothTexts();
};

void TestCompassOffsets::startAtZero() {
    const CompassOffsets offsets;
    for (const Axis axis : {Axis::X, Axis::Y}) {
        QCOMPARE(offsets.text(axis), QStringLiteral("0"));
        QCOMPARE(offsets.value(axis), std::optional<double>(0.0));
    }
}

void TestCompassOffsets::typedTextIsReadWhenUsed_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QLocale>("locale"); // the locale when the value is read
    QTest::addColumn<std::optional<double>>("value");
    const QLocale c = QLocale::c(), german(QLocale::German, QLocale::Germany);
    QTest::newRow("number") << "-12.5" << c << std::optional<double>(-12.5);
    QTest::newRow("blanks around") << " 3 " << c << std::optional<double>(3);
    QTest::newRow("exponent") << "2e3" << c << std::optional<double>(2000);
    QTest::newRow("letters") << "abc" << c << std::optional<double>();
    QTest::newRow("empty") << "" << c << std::optional<double>();
    QTest::newRow("typed over a number") << "-39.d" << c << std::optional<double>();
    QTest::newRow("not finite") << "1e999" << c << std::optional<double>();
    // Read in the locale of the moment it is used, not of the moment it was typed.
    QTest::newRow("comma, read in German") << "1,5" << german << std::optional<double>(1.5);
    QTest::newRow("point, read in German") << "1.5" << german << std::optional<double>();
}

void TestCompassOffsets::typedTextIsReadWhenUsed() {
    QFETCH(QString, text);
    QFETCH(QLocale, locale);
    QFETCH(std::optional<double>, value);
    CompassOffsets offsets;
    QSignalSpy written(&offsets, &CompassOffsets::written);
    offsets.type(Axis::Y, text);
    QLocale::setDefault(locale);
    QCOMPARE(offsets.text(Axis::Y), text);
    QCOMPARE(offsets.value(Axis::Y), value);
    QCOMPARE(offsets.value(Axis::X), std::optional<double>(0.0)); // the other one is its own
    // The box it was typed into shows it already.
    QCOMPARE(written.size(), 0);
}

void TestCompassOffsets::shift_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("before"); // both offsets
    QTest::addColumn<double>("dx");
    QTest::addColumn<double>("dy");
    QTest::addColumn<QString>("afterX"); // the texts, as the boxes show them
    QTest::addColumn<QString>("afterY");
    const QLocale c = QLocale::c();
    const double s = 3.8f; // the scale right after a reset, in single precision
    QTest::newRow("click at (38, -19) after a reset")
        << c << "0" << -38 / s << -19 / s << "-10.0000001254835"
        << "-5.00000006274173";
    QTest::newRow("no move still writes the number's own form")
        << c << " 2.50 " << 0.0 << 0.0 << "2.5"
        << "2.5";
    QTest::newRow("a third, to 15 digits") << c << "0" << 1.0 / 3 << -1.0 / 3 << "0.333333333333333"
                                           << "-0.333333333333333";
    QTest::newRow("comma locale") << QLocale(QLocale::German, QLocale::Germany) << "1,5" << 2.0
                                  << -0.25 << "3,5"
                                  << "1,25";
    QTest::newRow("no number stays") << c << "abc" << 5.0 << 5.0 << "abc"
                                     << "abc";
    QTest::newRow("empty stays") << c << "" << 5.0 << 5.0 << ""
                                 << "";
    QTest::newRow("past the largest double stays") << c << "1e308" << 1e308 << -1e308 << "1e308"
                                                   << "0";
    // Written to 15 digits this would round up past the largest double and read back as no
    // number.
    QTest::newRow("15 digits past the largest double stays")
        << c << "1.7976931348623157e308" << 0.0 << -1.7976931348623157e308
        << "1.7976931348623157e308"
        << "0";
}

// A click's offset is the text it writes: the scan reads it exactly as if the operator had
// typed that text.
void TestCompassOffsets::shift() {
    QFETCH(QLocale, locale);
    QFETCH(QString, before);
    QFETCH(double, dx);
    QFETCH(double, dy);
    QFETCH(QString, afterX);
    QFETCH(QString, afterY);
    QLocale::setDefault(locale);
    CompassOffsets offsets;
    offsets.type(Axis::X, before);
    offsets.type(Axis::Y, before);
    QSignalSpy written(&offsets, &CompassOffsets::written);

    offsets.shift(dx, dy);
    QCOMPARE(offsets.text(Axis::X), afterX);
    QCOMPARE(offsets.text(Axis::Y), afterY);
    CompassOffsets typed;
    typed.type(Axis::X, afterX);
    typed.type(Axis::Y, afterY);
    QCOMPARE(offsets.value(Axis::X), typed.value(Axis::X));
    QCOMPARE(offsets.value(Axis::Y), typed.value(Axis::Y));

    // Only a text that moved is written, each with its own axis.
    QList<QList<QVariant>> expected;
    if (afterX != before)
        expected.append({QVariant::fromValue(Axis::X), afterX});
    if (afterY != before)
        expected.append({QVariant::fromValue(Axis::Y), afterY});
    QCOMPARE(QList<QList<QVariant>>(written), expected);
}

void TestCompassOffsets::writeShowsBothTexts() {
    CompassOffsets offsets;
    offsets.type(Axis::X, QStringLiteral("7.5"));
    QSignalSpy written(&offsets, &CompassOffsets::written);
    offsets.write(QStringLiteral("7.5"), QStringLiteral("abc"));
    // Even an unchanged text is written: a box the operator was typing into shows it whole.
    QCOMPARE(writtenAxes(written), QList<Axis>({Axis::X, Axis::Y}));
    QCOMPARE(written.at(0).at(1).toString(), QStringLiteral("7.5"));
    QCOMPARE(written.at(1).at(1).toString(), QStringLiteral("abc"));
    QCOMPARE(offsets.value(Axis::X), std::optional<double>(7.5));
    QCOMPARE(offsets.value(Axis::Y), std::optional<double>());
}

QTEST_GUILESS_MAIN(TestCompassOffsets)
#include "test_compass_offsets.moc"
