/*
 * Feeds the main window texts that are no usable number and sensor replies at the limits of 16
 * bits, and checks that nothing non-finite reaches the store, the scale or the compass boxes. Each
 * data function fills a table, and the test of the same name fetches one row at a time, sets the
 * default locale where the row names one, and drives a form. Offset texts go through
 * scanWithOffsets(), which needs a first reading before it changes the boxes. The default locale
 * is shared by the whole process, so cleanup() puts it back after each row.
 */
#include "reliability_support.h"

#include "number_text.h"

#include <QLocale>
#include <limits>

namespace {

bool showsNonFinite(const QString &text) {
    return text.contains(QLatin1String("nan"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("inf"), Qt::CaseInsensitive);
}

// The same text can be a number in one locale and not in the other: "3,7" is 3.7 with kComma and
// unreadable with kPoint.
const QLocale kPoint = QLocale::c();
const QLocale kComma = QLocale(QLocale::German, QLocale::Germany);

// Rows of texts that must not be read as a usable number anywhere: locale, text, extra.
template <typename... Extra> void addNonNumbers(Extra... extra) {
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38, so a reader that
    // checked only the double would get an infinity on narrowing. 1e400 is too large even for a
    // double.
    for (const char *text : {"nan", "inf", "-inf", "1e39", "-1e39", "1e400", "", "3 4"}) {
        // The fold appends the extras to this same row after locale and text, so a caller must
        // declare its columns in that order and pass one extra for each further column. Without
        // extras the fold does nothing.
        QTestData &row = QTest::newRow(text[0] ? text : "empty")
                         << kPoint << QString::fromLatin1(text);
        ((row << extra), ...);
    }
    QTestData &row = QTest::newRow("3,7 with a point locale") << kPoint << QStringLiteral("3,7");
    ((row << extra), ...);
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void offsetsThatAreNoNumberKeepTheVector_data();
    void offsetsThatAreNoNumberKeepTheVector();
    void offsetsThatAreNumbers_data();
    void offsetsThatAreNumbers();
    void portTexts_data();
    void portTexts();
    void rateTexts_data();
    void rateTexts();
    void clickNeverWritesAnUnreadableOffset_data();
    void clickNeverWritesAnUnreadableOffset();
    void sensorExtremesPlot_data();
    void sensorExtremesPlot();
    void consoleSendsLatin1();
};

void TestBadInput::initTestCase() {
    // A failure here makes Qt Test skip the test functions, so a machine without pseudo-terminals
    // reports it once.
    QVERIFY(PtyPeer().isValid());
}

void TestBadInput::cleanup() {
    QLocale::setDefault(kPoint);
}

namespace {

// Runs until a reading with offsets "0" is in, then puts texts into both offset boxes and
// waits for a scan that has read them.
void scanWithOffsets(ConsoleRig &rig, const QString &text) {
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));
    // With both offsets at 0 the adjusted values are the raw ones, 100 and 200, on which the
    // expected values of both offset tests are built.
    QCOMPARE(form.store().adjX, 100.0f);
    QCOMPARE(form.store().adjY, 200.0f);
    form.compass()->TextAtx->setText(text);
    form.compass()->TextAty->setText(text);
    const int before = readingsRecorded(form.store());
    // One new reading is not enough, as it may come from a scan that was under way when the texts
    // changed; the second belongs to a later scan.
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) >= before + 2; }));
}

void verifyNothingNonFinite(Form1 &form) {
    const ReadingStore &store = form.store();
    QVERIFY(storeIsFinite(store));
    const float scale = form.ScaleVal2Disp();
    QVERIFY(std::isfinite(scale) && scale > 0);
    const FormCompass &compass = *form.compass();
    for (const QLineEdit *box :
         {compass.TextXval, compass.TextYval, compass.TextAngle, compass.TextDevAngle})
        QVERIFY2(!showsNonFinite(box->text()), qPrintable(box->text()));
}

} // namespace

void TestBadInput::offsetsThatAreNoNumberKeepTheVector_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    addNonNumbers();
    QTest::newRow("1e39 with a comma locale") << kComma << QStringLiteral("1e39");
    // In German the point separates groups of three digits, so "3.7" is malformed there and must
    // be read neither as 3.7 nor as 37.
    QTest::newRow("3.7 with a comma locale") << kComma << QStringLiteral("3.7");
}

void TestBadInput::offsetsThatAreNoNumberKeepTheVector() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QLocale::setDefault(locale);

    ConsoleRig rig;
    scanWithOffsets(rig, text);
    QCOMPARE(rig.form->store().adjX, 100.0f);
    QCOMPARE(rig.form->store().adjY, 200.0f);
    // The length of the vector (100, 200): 100 * 100 + 200 * 200 = 50000, and half the logarithm
    // gives the square root, about 223.6. An offset that slipped in would change it.
    QCOMPARE(rig.form->store().maxRange, float(std::exp(std::log(50000.0) / 2)));
    verifyNothingNonFinite(*rig.form);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBadInput::offsetsThatAreNumbers_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("offset");
    QTest::newRow("blanks around") << kPoint << QStringLiteral(" 3 ") << 3.0f;
    QTest::newRow("3,7 with a comma locale") << kComma << QStringLiteral("3,7") << 3.7f;
    QTest::newRow("huge but a single") << kPoint << QStringLiteral("1e38") << 1e38f;
    // With this offset on both axes the vector is about 4.8e38 long, more than a float can hold,
    // yet the stored range must still be finite.
    QTest::newRow("largest single") << kPoint << QStringLiteral("3.4e38") << 3.4e38f;
}

void TestBadInput::offsetsThatAreNumbers() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(float, offset);
    QLocale::setDefault(locale);

    ConsoleRig rig;
    scanWithOffsets(rig, text);
    // The sum is formed in double and then narrowed: 3.7 gives 103.7. At 1e38 the 100 is far below
    // the distance between neighbouring floats, so the expected value is the offset itself.
    QCOMPARE(rig.form->store().adjX, float(offset + 100.0));
    QCOMPARE(rig.form->store().adjY, float(offset + 200.0));
    verifyNothingNonFinite(*rig.form);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBadInput::portTexts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    addNonNumbers(false);
    QTest::newRow("blanks around") << kPoint << QStringLiteral(" 3 ") << true;
    QTest::newRow("3,7 with a comma locale") << kComma << QStringLiteral("3,7") << true;
}

void TestBadInput::portTexts() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(bool, opens);
    QLocale::setDefault(locale);

    ConsoleRig rig("ok", 3);
    // An empty rate stops the scan timer, so the commands seen are those of the start and not of a
    // scan.
    rig.form->TextRate->clear();
    rig.start(text);
    QCOMPARE(rig.form->runState(), RunControl::State::Running);
    QCOMPARE(rig.form->exchange().connected(), opens);
    // value(0) yields an empty array when nothing was sent, so one line covers both outcomes. The
    // run counts as Running even if the port text was unusable.
    QCOMPARE(rig.peer.commands().value(0), opens ? QByteArray("t") : QByteArray());
}

void TestBadInput::rateTexts_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("interval"); // 0: the scan timer stops
    addNonNumbers(0);
    QTest::newRow("blanks around") << kPoint << QStringLiteral(" 3 ") << 3;
    QTest::newRow("3,7 with a comma locale") << kComma << QStringLiteral("3,7") << 4;
    // A half goes to the even neighbour: 2,5 gives 2, while 3,7 gives 4. Cutting off the fraction
    // would fail the row above, and rounding halves up would fail this one.
    QTest::newRow("2,5 with a comma locale") << kComma << QStringLiteral("2,5") << 2;
}

void TestBadInput::rateTexts() {
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    QFETCH(int, interval);
    QLocale::setDefault(locale);

    PortMap ports;
    Form1 form(ports);
    // A usable rate goes in first, so that the text under test replaces a valid value and an
    // unreadable one has to stop the timer.
    form.TextRate->setText(QStringLiteral("42"));
    form.TextRate->setText(text);
    QCOMPARE(form.TimerScan.isActive(), interval > 0);
    if (interval > 0)
        QCOMPARE(form.TimerScan.interval(), interval);
}

void TestBadInput::clickNeverWritesAnUnreadableOffset_data() {
    QTest::addColumn<QString>("offset");
    QTest::addColumn<bool>("changes");
    // Neighbouring doubles near 1e308 are about 2e292 apart, so adding the shift of a click
    // returns the same number. The next two rows sit at the ends of the range, where a sum must
    // not turn into an infinity.
    QTest::newRow("1e308 absorbs the shift") << QStringLiteral("1e308") << false;
    QTest::newRow("largest double") << QStringLiteral("1.7976931348623157e308") << false;
    QTest::newRow("most negative double") << QStringLiteral("-1.7976931348623157e308") << false;
    QTest::newRow("ordinary") << QStringLiteral("5") << true;
}

void TestBadInput::clickNeverWritesAnUnreadableOffset() {
    QFETCH(QString, offset);
    QFETCH(bool, changes);

    PortMap ports;
    Form1 form(ports);
    FormCompass &compass = *form.compass();
    compass.show();
    compass.TextAtx->setText(offset);
    compass.TextAty->setText(offset);
    // This point is off the centre in both directions, so an ordinary offset has to change in both
    // boxes.
    const QPoint corner(compass.surface->width() - 2, compass.surface->height() - 2);
    QTest::mouseClick(compass.surface, Qt::LeftButton, {}, corner);

    for (const QLineEdit *box : {compass.TextAtx, compass.TextAty}) {
        const std::optional<double> value = numtext::readNumber(box->text());
        QVERIFY2(value.has_value(), qPrintable(box->text()));
        QVERIFY2(!showsNonFinite(box->text()), qPrintable(box->text()));
        // Numbers are compared, not texts, so a box may be rewritten in another notation. Every
        // offset in the table is readable, which the second dereference relies on.
        QCOMPARE(*value != *numtext::readNumber(offset), changes);
    }
}

void TestBadInput::sensorExtremesPlot_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<float>("rawX");
    QTest::addColumn<float>("rawY");
    QTest::addColumn<int>("degree");
    // The last two words of a reply are signed 16-bit values, high byte first: the third is x, the
    // second is y with its sign turned. 80 00 is -32768, so y becomes 32768, one more than 16 bits
    // can hold. The degree runs clockwise from positive y, so (-32768, 32768) lies at 315.
    QTest::newRow("most negative")
        << QByteArray("i:FF FF 80 00 80 00") << "0" << -32768.0f << 32768.0f << 315;
    QTest::newRow("most positive x")
        << QByteArray("i:0E 0F 80 00 7F FF") << "0" << 32767.0f << 32768.0f << 45;
    QTest::newRow("most positive y")
        << QByteArray("i:00 00 7F FF 7F FF") << "0" << 32767.0f << -32767.0f << 135;
    // The offset applies to x alone: 32767 + 32767 = 65534 against y = -32767 gives 116.57
    // degrees, which rounds to 117. The raw values stay as they were.
    QTest::newRow("offset doubles it")
        << QByteArray("i:00 00 7F FF 7F FF") << "32767" << 32767.0f << -32767.0f << 117;
}

void TestBadInput::sensorExtremesPlot() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, offset);
    QFETCH(float, rawX);
    QFETCH(float, rawY);
    QFETCH(int, degree);

    ConsoleRig rig;
    rig.peer.setResponder([reply](const QByteArray &body) -> QByteArray {
        return body == "[iC0?6]" ? "<" + reply + ">" : QByteArray("<ok>");
    });
    Form1 &form = *rig.form;
    form.compass()->TextAtx->setText(offset);
    form.compass()->CheckShowRaw->setChecked(true);
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) >= 2; }));

    const ReadingStore &store = form.store();
    QCOMPARE(store.rawX, rawX);
    QCOMPARE(store.rawY, rawY);
    QVERIFY(store.dotCount[degree] >= 2);
    // The dots are kept in 16 bits, so a raw y of 32768 must be held at 32767; wrapped round to
    // -32768 it would land on the opposite side.
    QCOMPARE(store.rawDotX[degree], std::int16_t(std::clamp(rawX, -32768.0f, 32767.0f)));
    QCOMPARE(store.rawDotY[degree], std::int16_t(std::clamp(rawY, -32768.0f, 32767.0f)));
    verifyNothingNonFinite(form);
    QVERIFY(form.compass()->picture() != emptyDiscPicture(form.compass()->picture().size()));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestBadInput::consoleSendsLatin1() {
    ConsoleRig rig;
    // Without scans, the bytes received after the snapshot below belong to the operator's command
    // alone.
    rig.form->TextRate->clear();
    rig.start();
    const QByteArray before = rig.peer.received();

    // e-acute and u-umlaut are Latin-1; the euro sign and the emoji are not.
    rig.form->TextCmdDebug->setText(
        QString::fromUtf8("\xc3\xa9\xe2\x82\xac \xf0\x9f\x98\x80\xc3\xbc"));
    QTest::mouseClick(rig.form->CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QVERIFY(rig.form->CheckCmdOk->isChecked());
    // Each character outside Latin-1 becomes one question mark. That includes the emoji, although
    // it takes two UTF-16 units in a QString.
    QCOMPARE(rig.peer.received().mid(before.size()), QByteArray("[\xe9? ?\xfc]"));
}

QTEST_MAIN(TestBadInput)
#include "test_bad_input.moc"
