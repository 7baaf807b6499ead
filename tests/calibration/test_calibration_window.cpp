#include "calibration_in_use.h"
#include "calibration_link.h"
#include "calibration_views.h"
#include "calibration_window.h"
#include "compass_scan.h"
#include "console_rig.h"
#include "fake_compass_host.h"
#include "form_compass.h"
#include "number_text.h"
#include "reading_store.h"
#include "sensor_reply.h"
#include "vector_math.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <random>

namespace {

// The compass window and the calibration's control over a store that scans fill with a
// turning sensor: field 300, hard iron (40, -25), soft iron sx, sy at 30 degrees.
struct Rig {
    FakeCompassHost host;
    FormCompass compass{host.store, host.offsets, host};
    CalibrationInUse control{host.store, host.offsets, [this] { host.InitDots(); },
                             [] { return QStringLiteral("/dev/x"); }};
    CalibrationLink link{control};
    Rig() {
        host.afterInitDots = [this] { control.historyCleared(); };
    }

    void turn(double sx, double sy, double from = 0, double to = 360) {
        const double degToRad = M_PI / 180;
        const double c = std::cos(30 * degToRad), s = std::sin(30 * degToRad);
        for (double h = from; h < to; h += 0.5) {
            const double fx = 300 * std::sin(h * degToRad), fy = 300 * std::cos(h * degToRad);
            // R(30) diag(sx, sy) R(-30)
            const double ux = c * fx + s * fy, uy = -s * fx + c * fy;
            const double vx = sx * ux, vy = sy * uy;
            const double x = c * vx - s * vy + 40, y = s * vx + c * vy - 25;
            SensorFields f;
            f.s2 = static_cast<std::int16_t>(std::lround(x));
            f.s1 = static_cast<std::int16_t>(std::lround(-y));
            CompassScan::applyReading(host.store, f, numtext::readNumber(compass.TextAtx->text()),
                                      numtext::readNumber(compass.TextAty->text()), false,
                                      control.vectorCorrection());
            control.readingTaken();
        }
    }
    // A robot standing still at heading h: n readings with noise of sigma on each component.
    void stand(double h, int n, double sigma) {
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0, sigma);
        const double degToRad = M_PI / 180;
        for (int i = 0; i < n; ++i) {
            SensorFields f;
            f.s2 = static_cast<std::int16_t>(
                std::lround(300 * std::sin(h * degToRad) + 40 + noise(rng)));
            f.s1 = static_cast<std::int16_t>(
                std::lround(-(300 * std::cos(h * degToRad) - 25 + noise(rng))));
            CompassScan::applyReading(host.store, f, numtext::readNumber(compass.TextAtx->text()),
                                      numtext::readNumber(compass.TextAty->text()), false,
                                      control.vectorCorrection());
            control.readingTaken();
        }
    }
    CalibrationWindow &window() {
        link.showWindow();
        link.window()->refresh();
        return *link.window();
    }
    QString figure(const char *name) {
        return window().findChild<QLabel *>(QLatin1String(name))->text();
    }
};

} // namespace

class TestCalibrationWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }
    void figuresOfAFullTurn();
    void applyWritesNegatedCentreInLocale_data();
    void applyWritesNegatedCentreInLocale();
    void undoPutsTextsBack();
    void softIronSwitch();
    void saveAndLoad();
    void loadFailureLeavesOffsets();
    void figuresFollowTheTurn();
    void noErrorFromAFitThatCannotBeRepeated();
    void switchOffScansAsWithoutCalibration();
    void figuresInAsciiFormInEveryLocale_data();
    void figuresInAsciiFormInEveryLocale();
    void applyOffersTheEllipsesCentre_data();
    void applyOffersTheEllipsesCentre();
    void samplesStayWhenApplied();
    void wordsFollowApplyAndUndo();
    void noScrollingWhenEverythingFits();
    void motorsKeptOutOfTheSamples();
    void growsWithWhatItShows_data();
    void growsWithWhatItShows();
    void fileDialogsOpenAtHome_data();
    void fileDialogsOpenAtHome();
};

void TestCalibrationWindow::figuresOfAFullTurn() {
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    QCOMPARE(w.windowTitle(), QStringLiteral("Calibration"));
    // The family of the described windows.
    QCOMPARE(QFontInfo(w.LabelVerdict->font()).family(), QFontInfo(rig.compass.font()).family());
    QCOMPARE(w.report().verdict, calib::Verdict::GoodWithSoftIron);
    QVERIFY2(w.LabelVerdict->text().startsWith(QLatin1String("Good with soft-iron")),
             qPrintable(w.LabelVerdict->text()));
    // The semi-axes are 1.2 * 300 = 360 and 0.8 * 300 = 240, a ratio of 1.5.
    QVERIFY(rig.figure("FigureAxisRatio").startsWith(QLatin1String("1.50")));
    const auto &counts = rig.host.store.rawDotCount;
    const auto degrees = std::count_if(counts.begin(), counts.end(), [](auto c) { return c > 0; });
    QVERIFY(degrees > 300);
    // The figure counts filled degrees, not the 720 readings, since readings in one degree are
    // averaged.
    QCOMPARE(rig.figure("FigureSamples"), QString::number(degrees));
    // Three curves: the offsets in use (0, 0), hard iron, hard and soft iron.
    QCOMPARE(int(w.errors->curves().size()), 3);
    for (const auto &curve : w.errors->curves())
        QCOMPARE(int(curve.errors.size()), 360);
    QVERIFY(w.ButtonApply->isEnabled());
    QVERIFY(!w.ButtonUndo->isEnabled());
    QVERIFY(w.CheckSoftIron->isEnabled());
    QVERIFY(!w.CheckSoftIron->isChecked());
    for (QWidget *control : std::initializer_list<QWidget *>{
             w.ButtonApply, w.ButtonUndo, w.CheckSoftIron, w.ButtonSave, w.ButtonLoad})
        QVERIFY2(!control->toolTip().isEmpty(), qPrintable(control->objectName()));
}

void TestCalibrationWindow::applyWritesNegatedCentreInLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("C") << "C"
                       << "-40"
                       << "25";
    QTest::newRow("German") << "de_DE"
                            << "-40"
                            << "25";
}

void TestCalibrationWindow::applyWritesNegatedCentreInLocale() {
    QFETCH(QString, locale);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QLocale::setDefault(QLocale(locale));
    Rig rig;
    rig.turn(1, 1);
    CalibrationWindow &w = rig.window();
    QVERIFY(w.report().circle);
    const int before = rig.host.initDotsCalls;
    w.ButtonApply->click();
    // The offsets are added to the raw vector: the negated centre, to hundredths.
    const auto ox = numtext::readNumber(rig.compass.TextAtx->text());
    const auto oy = numtext::readNumber(rig.compass.TextAty->text());
    QVERIFY(ox && oy);
    // A centre of 40.013 is written as -40.01: -4001.3 rounds to -4001, then is divided by 100.
    // The wider limit of 0.1 below allows for the sensor values being rounded to whole numbers.
    QCOMPARE(*ox, std::nearbyint(-w.report().circle->centre.x * 100) / 100);
    QCOMPARE(*oy, std::nearbyint(-w.report().circle->centre.y * 100) / 100);
    QVERIFY2(std::abs(*ox - x.toDouble()) < 0.1 && std::abs(*oy - y.toDouble()) < 0.1,
             qPrintable(rig.compass.TextAtx->text() + " " + rig.compass.TextAty->text()));
    if (locale == QLatin1String("de_DE") && *ox != std::trunc(*ox))
        QVERIFY(rig.compass.TextAtx->text().contains(QLatin1Char(',')));
    // Apply calls initDots once for both offsets, and does not turn the soft-iron matrix on by
    // itself.
    QCOMPARE(rig.host.initDotsCalls, before + 1);
    QVERIFY(!rig.control.vectorCorrection());
}

void TestCalibrationWindow::undoPutsTextsBack() {
    Rig rig;
    rig.compass.TextAtx->setText(QStringLiteral("7.5"));
    rig.turn(1, 1);
    // Set only after the turn, which reads both boxes for every reading. Undo has to bring back
    // the text itself: a number kept in its place could not give "abc" again.
    rig.compass.TextAty->setText(QStringLiteral("abc"));
    CalibrationWindow &w = rig.window();
    w.ButtonApply->click();
    QVERIFY(rig.compass.TextAtx->text() != QLatin1String("7.5"));
    rig.window().refresh();
    QVERIFY(w.ButtonUndo->isEnabled());
    w.ButtonUndo->click();
    QCOMPARE(rig.compass.TextAtx->text(), QStringLiteral("7.5"));
    QCOMPARE(rig.compass.TextAty->text(), QStringLiteral("abc"));
    QVERIFY(!w.ButtonUndo->isEnabled());
}

void TestCalibrationWindow::softIronSwitch() {
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    QVERIFY(!rig.control.vectorCorrection());
    w.CheckSoftIron->click();
    QVERIFY(w.CheckSoftIron->isChecked());
    const auto m = rig.control.vectorCorrection();
    QVERIFY(m);
    const calib::Matrix2 expected = w.report().ellipse->toCircle();
    QCOMPARE(m->xx, expected.xx);
    QCOMPARE(m->xy, expected.xy);
    // With the switch on, Apply takes the ellipse's centre.
    w.ButtonApply->click();
    QCOMPARE(*numtext::readNumber(rig.compass.TextAtx->text()),
             std::nearbyint(-w.report().ellipse->centre.x * 100) / 100);
    // The corrected ring is round: a turn now reads as a circle about the origin.
    rig.turn(1.2, 0.8);
    const auto radius = [&](int degree) {
        return std::hypot(rig.host.store.dotX[degree], rig.host.store.dotY[degree]);
    };
    // The fit's matrix brings semi-axes of 360 and 240 to their mean, 300; the geometric mean,
    // 293.9, would miss the limit of 3. Half-degree steps put about two readings in each degree,
    // so the degrees asked for here are filled.
    for (int degree : {15, 30, 75, 120, 210, 300})
        QVERIFY2(std::abs(radius(degree) - 300) < 3,
                 qPrintable(QStringLiteral("%1 at %2, offsets %3 %4")
                                .arg(radius(degree))
                                .arg(degree)
                                .arg(rig.compass.TextAtx->text(), rig.compass.TextAty->text())));
    w.CheckSoftIron->click();
    QVERIFY(!rig.control.vectorCorrection());
}

void TestCalibrationWindow::saveAndLoad() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("robot.cal"));
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    w.CheckSoftIron->click();
    // Both the switch and the offsets are set before saving, so that the file carries a matrix as
    // well as offsets.
    w.ButtonApply->click();
    const QString x = rig.compass.TextAtx->text(), y = rig.compass.TextAty->text();
    QVERIFY2(w.saveTo(path), qPrintable(w.LabelStatus->text()));

    // A second rig without any readings: what it shows after loading can only come from the file,
    // not from a fit of its own.
    Rig other;
    CalibrationWindow &v = other.window();
    QVERIFY2(v.loadFrom(path), qPrintable(v.LabelStatus->text()));
    QCOMPARE(other.compass.TextAtx->text(), x);
    QCOMPARE(other.compass.TextAty->text(), y);
    QVERIFY(other.control.vectorCorrection());
    QCOMPARE(other.control.vectorCorrection()->yy, rig.control.vectorCorrection()->yy);
    QVERIFY(v.LabelStatus->text().contains(QLatin1String("on /dev/x")));
    v.refresh();
    QVERIFY(v.CheckSoftIron->isChecked());
}

void TestCalibrationWindow::loadFailureLeavesOffsets() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bad.cal"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("format 1\noffset 1,5 2\n");
    file.close();
    Rig rig;
    CalibrationWindow &w = rig.window();
    QVERIFY(!w.loadFrom(path));
    QVERIFY2(w.LabelStatus->text().contains(QLatin1String("line 2")),
             qPrintable(w.LabelStatus->text()));
    QCOMPARE(rig.compass.TextAtx->text(), QStringLiteral("0"));
    QCOMPARE(rig.host.initDotsCalls, 0);
    // Nothing to fit yet, nothing to apply; a clear word rather than a number.
    QVERIFY(!w.ButtonApply->isEnabled());
    QVERIFY(w.LabelVerdict->text().startsWith(QLatin1String("Not enough data")));
    QCOMPARE(rig.figure("FigureCircle"), QStringLiteral("–"));
}

void TestCalibrationWindow::figuresFollowTheTurn() {
    Rig rig;
    CalibrationWindow &w = rig.window();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    rig.turn(1, 1, 0, 90);
    // No refresh is called here: only the window's timer can bring the verdict up to date, and
    // four periods leave it room on a slow machine.
    QVERIFY(waitUntil([&] { return w.report().verdict == calib::Verdict::CoverageTooLow; },
                      4 * CalibrationWindow::kRefreshMs));
    rig.turn(1, 1, 90, 360);
    QVERIFY(waitUntil([&] { return w.report().verdict == calib::Verdict::Good; },
                      4 * CalibrationWindow::kRefreshMs));
    w.close();
}

// A robot standing still gives a tiny circle around its one reading: no bearing error may be
// read off it, neither of a correction nor of the offsets in use.
void TestCalibrationWindow::noErrorFromAFitThatCannotBeRepeated() {
    Rig rig;
    rig.stand(100, 20, 2);
    CalibrationWindow &w = rig.window();
    // A circle is fitted, so the dashes below come from the error figures being withheld, not from
    // a missing fit.
    QVERIFY(w.report().circle.has_value());
    QCOMPARE(rig.figure("FigureErrorHard"), QStringLiteral("–"));
    QCOMPARE(rig.figure("FigureErrorNow"), QStringLiteral("–"));
    w.close();
}

// With the switch off, a run with the calibration window open scans exactly as without it:
// the corrected vector is the raw one plus the offsets, and the history holds it.
void TestCalibrationWindow::switchOffScansAsWithoutCalibration() {
    ConsoleRig rig;
    rig.start();
    QVERIFY(waitUntil([&] { return rig.form->store().haveReading; }));
    rig.form->compass()->CommandCalibration->click();
    CalibrationWindow *w = rig.form->calibrationWindow().window();
    QVERIFY(w && w->isVisible());
    rig.form->compass()->TextAtx->setText(QStringLiteral("-30"));
    const int from = rig.peer.commands().size();
    QVERIFY(waitUntil([&] { return rig.peer.commands().size() >= from + 6; }));
    const ReadingStore &store = rig.form->store();
    // The robot reads (100, 200).
    QCOMPARE(store.rawX, 100.0f);
    QCOMPARE(store.adjX, 70.0f);
    QCOMPARE(store.adjY, 200.0f);
    QCOMPARE(store.vecAngle, VectorBearing(70, 200));
    QCOMPARE(int(store.dotX[ReadingStore::degreeOf(store.vecAngle)]), 70);

    // Switched on, the same readings come out corrected; off again, as before.
    rig.form->calibration().setSoftIron(calib::Matrix2{2, 0, 0, 1});
    QVERIFY(waitUntil([&] { return store.adjX == 140.0f; }));
    rig.form->calibration().setSoftIron(std::nullopt);
    QVERIFY(waitUntil([&] { return store.adjX == 70.0f; }));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestCalibrationWindow::figuresInAsciiFormInEveryLocale_data() {
    QTest::addColumn<QString>("locale");
    // These locales leave plain ASCII in different ways: Persian has digits of its own, and
    // Swedish writes its minus as U+2212.
    QTest::newRow("Hebrew") << "he_IL";
    QTest::newRow("Arabic") << "ar_EG";
    QTest::newRow("Persian") << "fa_IR";
    QTest::newRow("Swedish") << "sv_SE";
}

// The figures sit beside the offset boxes and are copied into them by hand: the same ASCII
// digits and '-' as the boxes, only the decimal separator the locale's own.
void TestCalibrationWindow::figuresInAsciiFormInEveryLocale() {
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    const QString separator = QLocale().decimalPoint();
    Rig rig;
    rig.turn(1, 1);
    const QString offsets = rig.figure("FigureOffsets");
    QVERIFY2(offsets.contains(QLatin1Char('-')), qPrintable(offsets));
    for (const char *name : {"FigureCircle", "FigureEllipse", "FigureAxisRatio", "FigureOffsets"}) {
        const QString text = rig.figure(name);
        for (const QChar c : text) {
            // Besides ASCII and the separator, only the degree sign (U+00B0) and the dash for a
            // figure that is not available (U+2013) may occur.
            const bool allowed = c.unicode() < 0x80 || separator.contains(c) ||
                                 c == QChar(0x00B0) || c == QChar(0x2013);
            QVERIFY2(allowed, qPrintable(QStringLiteral("%1: \"%2\" has U+%3")
                                             .arg(QLatin1String(name), text)
                                             .arg(c.unicode(), 4, 16, QLatin1Char('0'))));
        }
        if (separator != QLatin1String("."))
            QVERIFY2(!text.contains(QLatin1Char('.')), qPrintable(text));
    }
}

void TestCalibrationWindow::applyOffersTheEllipsesCentre_data() {
    QTest::addColumn<bool>("switchOn");
    QTest::newRow("soft iron switch off") << false;
    QTest::newRow("soft iron switch on") << true;
}

// With soft iron the degrees, binned about the offsets of before, are not spread evenly about
// the true centre, and the circle's centre is off (by about 2 of the field's 300 here); the
// ellipse's is right, switch or no switch. The hard-iron figure is that centre's.
void TestCalibrationWindow::applyOffersTheEllipsesCentre() {
    QFETCH(bool, switchOn);
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    QVERIFY(w.report().ellipseTrusted);
    if (switchOn)
        w.CheckSoftIron->click();
    const QString figure = rig.figure("FigureOffsets");
    // Compared before Apply, so the figure shows what the button is about to write.
    QCOMPARE(figure,
             QStringLiteral("%1, %2").arg(numtext::formatFixed(-w.report().ellipse->centre.x, 2),
                                          numtext::formatFixed(-w.report().ellipse->centre.y, 2)));
    const calib::Correction offered{w.report().ellipse->centre, {}};
    const double hardOnly = calib::largestBearingError(*w.report().ellipse, offered);
    QVERIFY2(
        std::abs(*w.report().errorHardOnly - hardOnly) < 0.3,
        qPrintable(QStringLiteral("%1 against %2").arg(*w.report().errorHardOnly).arg(hardOnly)));
    w.ButtonApply->click();
    const double x = *numtext::readNumber(rig.compass.TextAtx->text());
    const double y = *numtext::readNumber(rig.compass.TextAty->text());
    // The true centre is (40, -25), so the right offsets are (-40, 25). The limit of 0.2 is well
    // under the 2 or so by which the circle's centre misses, so offsets taken from the circle
    // would fail.
    QVERIFY2(std::hypot(x + 40, y - 25) < 0.2, qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
    QCOMPARE(rig.control.vectorCorrection().has_value(), switchOn);
}

// The samples are raw readings: a new correction leaves them, so neither their number nor
// the fit jumps at "Apply", and a robot standing still afterwards moves neither.
void TestCalibrationWindow::samplesStayWhenApplied() {
    Rig rig;
    rig.turn(1, 1);
    rig.stand(100, 50, 2);
    CalibrationWindow &w = rig.window();
    const int before = w.report().samples;
    const calib::Point centre = w.report().circle->centre;
    QVERIFY(before > 300);
    // Apply also calls initDots, so that call alone must not empty the samples.
    w.ButtonApply->click();
    for (int k = 0; k < 8; ++k) {
        // Eight rounds add 800 readings around a bearing the turn has already covered: they join
        // degrees that are filled, so the count stays and only those few means shift slightly.
        rig.stand(100, 100, 2);
        w.refresh();
        QVERIFY2(w.report().samples == before,
                 qPrintable(
                     QStringLiteral("%1 samples, %2 before").arg(w.report().samples).arg(before)));
        const calib::Point now = w.report().circle->centre;
        QVERIFY2(std::hypot(now.x - centre.x, now.y - centre.y) < 0.05,
                 qPrintable(QStringLiteral("%1, %2 from %3, %4")
                                .arg(now.x)
                                .arg(now.y)
                                .arg(centre.x)
                                .arg(centre.y)));
    }
    // Reset, as a click, still starts the samples afresh.
    rig.compass.CommandRescale->click();
    w.refresh();
    QVERIFY(w.report().samples < 200);
}

// The status and the verdict say what is in use: "Undo" is confirmed in place of "Applied",
// and a good verdict stops asking for what has been done.
void TestCalibrationWindow::wordsFollowApplyAndUndo() {
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    QVERIFY(w.LabelVerdict->text().contains(QLatin1String("apply the offsets and switch on")));
    w.ButtonApply->click();
    w.refresh();
    QVERIFY2(w.LabelStatus->text().startsWith(QLatin1String("Applied: ")),
             qPrintable(w.LabelStatus->text()));
    QVERIFY2(w.LabelVerdict->text().startsWith(QLatin1String(
                 "Good with soft-iron correction: the offsets are in use; switch on")),
             qPrintable(w.LabelVerdict->text()));
    w.CheckSoftIron->click();
    w.refresh();
    QVERIFY2(w.LabelVerdict->text().startsWith(QLatin1String(
                 "Good: the offsets and the soft-iron correction in use are the fit's.")),
             qPrintable(w.LabelVerdict->text()));
    // The switch counts as an undo step of its own, and steps come off in reverse order, so the
    // matrix goes first and the second click restores the boxes.
    w.ButtonUndo->click(); // the switch
    w.ButtonUndo->click(); // the offsets
    w.refresh();
    QCOMPARE(w.LabelStatus->text(), QStringLiteral("Undone: +dx 0, +dy 0"));
    QVERIFY(w.LabelVerdict->text().contains(QLatin1String("apply the offsets and switch on")));
}

// Everything fits on the screen: no scroll bar, and nothing scrolled away after "Apply".
void TestCalibrationWindow::noScrollingWhenEverythingFits() {
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    // Scroll bars are settled by the layout, which needs the window on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *scroll = w.findChild<QScrollArea *>();
    QVERIFY(scroll);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // click() does not move the focus as a mouse would, and a scroll area can scroll to show a
    // focused child, so the focus is set by hand.
    w.ButtonApply->setFocus();
    w.ButtonApply->click();
    w.refresh();
    QTest::qWait(50);
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    w.close();
}

// While the motors are being learned nothing joins the samples; afterwards the field they
// add is taken out of each reading: the fit is the sensor's.
void TestCalibrationWindow::motorsKeptOutOfTheSamples() {
    Rig rig;
    bool open = false;
    rig.control.setSampleGate([&open] { return open; });
    rig.turn(1, 1);
    QVERIFY(rig.control.points().empty());
    open = true;
    // No shift: the centre is the sensor's own 40,-25.
    rig.control.setMotorShift([]() -> std::optional<calib::Point> { return calib::Point{0, 0}; });
    rig.turn(1, 1);
    const calib::Report plain = calib::analyse(rig.control.points());
    QVERIFY(plain.circle);
    QVERIFY(std::hypot(plain.circle->centre.x - 40, plain.circle->centre.y + 25) < 1);
    // A shift of -30,12 taken out of every reading moves the centre by 30,-12.
    Rig shifted;
    shifted.control.setMotorShift([]() -> std::optional<calib::Point> {
        return calib::Point{-30, 12};
    });
    shifted.turn(1, 1);
    const calib::Report r = calib::analyse(shifted.control.points());
    QVERIFY(r.circle);
    QVERIFY2(std::hypot(r.circle->centre.x - 70, r.circle->centre.y + 37) < 1,
             qPrintable(QStringLiteral("%1,%2").arg(r.circle->centre.x).arg(r.circle->centre.y)));
}

void TestCalibrationWindow::growsWithWhatItShows_data() {
    QTest::addColumn<int>("lines");
    QTest::newRow("a refused Load") << 3;
    QTest::newRow("a motor test's steps") << 8;
}

// Longer texts after it was shown (a refused Load, a motor test's lines in an added
// control): the window grows to show them whole, with no scroll bar.
void TestCalibrationWindow::growsWithWhatItShows() {
    QFETCH(int, lines);
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    auto *added = new QLabel;
    added->setWordWrap(true);
    w.addControl(added);
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int before = w.height();
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("line %1 of what the window shows now, long enough to need most "
                               "of the window's width")
                    .arg(i + 1);
    if (lines <= 3)
        QVERIFY(
            !w.loadFrom(QStringLiteral("/nonexistent/%1.cal").arg(text.join(QLatin1Char(' ')))));
    else
        added->setText(text.join(QLatin1Char('\n')));
    w.refresh();
    QTest::qWait(100);
    auto *scroll = w.findChild<QScrollArea *>();
    QVERIFY2(!scroll->verticalScrollBar()->isVisible(),
             qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(w.height())));
    QVERIFY(w.height() >= before);
    // The last line whole inside the window.
    QLabel *last = lines <= 3 ? w.LabelStatus : added;
    const QPoint bottom = last->mapTo(&w, QPoint(0, last->height()));
    QVERIFY2(bottom.y() <= w.height(),
             qPrintable(QStringLiteral("%1 in %2").arg(bottom.y()).arg(w.height())));
    QVERIFY(last->height() >= last->heightForWidth(last->width()));
    w.close();
}

void TestCalibrationWindow::fileDialogsOpenAtHome_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("Save") << true;
    QTest::newRow("Load") << false;
}

void TestCalibrationWindow::fileDialogsOpenAtHome() {
    QFETCH(bool, save);
    // Started from some other folder (tools/run.sh starts it in the source tree).
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(elsewhere.path()));
    Rig rig;
    CalibrationWindow &w = rig.window();
    QString folder;
    // The click below does not return while the dialog is open, so its folder has to be read from
    // a timer set beforehand, which fires in the dialog's own event loop. reject() then closes the
    // dialog and lets the click return. If the modal widget is no QFileDialog, folder stays empty.
    QTimer::singleShot(50, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    QTest::mouseClick(save ? w.ButtonSave : w.ButtonLoad, Qt::LeftButton);
    // Put back before the compare, which leaves the function when it fails; otherwise later tests
    // would run in the temporary folder, which is deleted.
    QDir::setCurrent(before);
    QCOMPARE(folder, QDir::homePath());
}

QTEST_MAIN(TestCalibrationWindow)
#include "test_calibration_window.moc"
