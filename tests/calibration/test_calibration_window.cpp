#include "calibration_control.h"
#include "calibration_views.h"
#include "calibration_window.h"
#include "compass_host.h"
#include "compass_scan.h"
#include "console_rig.h"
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
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

class Host : public CompassHost {
public:
    void InitDots() override {
        ++initDotsCalls;
        store.InitDots();
        if (control)
            control->historyCleared();
    }
    CalibrationControl *control = nullptr;
    float ScaleVal2Disp() override { return store.ScaleVal2Disp(); }
    ReadingStore store;
    int initDotsCalls = 0;
};

// The compass window and the calibration's control over a store that scans fill with a
// turning sensor: field 300, hard iron (40, -25), soft iron sx, sy at 30 degrees.
struct Rig {
    Host host;
    FormCompass compass{host.store, host};
    CalibrationControl control{host.store, compass, host, [] { return QStringLiteral("/dev/x"); }};
    Rig() { host.control = &control; }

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
    CalibrationWindow &window() {
        control.showWindow();
        control.window()->refresh();
        return *control.window();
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
    void switchOffScansAsWithoutCalibration();
    void figuresInAsciiFormInEveryLocale_data();
    void figuresInAsciiFormInEveryLocale();
    void fileDialogsOpenAtHome_data();
    void fileDialogsOpenAtHome();
};

void TestCalibrationWindow::figuresOfAFullTurn() {
    Rig rig;
    rig.turn(1.2, 0.8);
    CalibrationWindow &w = rig.window();
    QCOMPARE(w.windowTitle(), QStringLiteral("Calibration"));
    QCOMPARE(w.report().verdict, calib::Verdict::GoodWithSoftIron);
    QVERIFY2(w.LabelVerdict->text().startsWith(QLatin1String("Good with soft-iron")),
             qPrintable(w.LabelVerdict->text()));
    QVERIFY(rig.figure("FigureAxisRatio").startsWith(QLatin1String("1.50")));
    const auto &counts = rig.host.store.rawDotCount;
    const auto degrees = std::count_if(counts.begin(), counts.end(), [](auto c) { return c > 0; });
    QVERIFY(degrees > 300);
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
    QCOMPARE(*ox, std::nearbyint(-w.report().circle->centre.x * 100) / 100);
    QCOMPARE(*oy, std::nearbyint(-w.report().circle->centre.y * 100) / 100);
    QVERIFY2(std::abs(*ox - x.toDouble()) < 0.1 && std::abs(*oy - y.toDouble()) < 0.1,
             qPrintable(rig.compass.TextAtx->text() + " " + rig.compass.TextAty->text()));
    if (locale == QLatin1String("de_DE") && *ox != std::trunc(*ox))
        QVERIFY(rig.compass.TextAtx->text().contains(QLatin1Char(',')));
    QCOMPARE(rig.host.initDotsCalls, before + 1);
    QVERIFY(!rig.control.vectorCorrection());
}

void TestCalibrationWindow::undoPutsTextsBack() {
    Rig rig;
    rig.compass.TextAtx->setText(QStringLiteral("7.5"));
    rig.turn(1, 1);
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
    w.ButtonApply->click();
    const QString x = rig.compass.TextAtx->text(), y = rig.compass.TextAty->text();
    QVERIFY2(w.saveTo(path), qPrintable(w.LabelStatus->text()));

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
    QVERIFY(waitUntil([&] { return w.report().verdict == calib::Verdict::CoverageTooLow; },
                      4 * CalibrationWindow::kRefreshMs));
    rig.turn(1, 1, 90, 360);
    QVERIFY(waitUntil([&] { return w.report().verdict == calib::Verdict::Good; },
                      4 * CalibrationWindow::kRefreshMs));
    w.close();
}

// With the switch off, a run with the calibration window open scans exactly as without it:
// the corrected vector is the raw one plus the offsets, and the history holds it.
void TestCalibrationWindow::switchOffScansAsWithoutCalibration() {
    ConsoleRig rig;
    rig.start();
    QVERIFY(waitUntil([&] { return rig.form->store().haveReading; }));
    rig.form->compass()->CommandCalibration->click();
    CalibrationWindow *w = rig.form->calibration().window();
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
    QTimer::singleShot(50, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    QTest::mouseClick(save ? w.ButtonSave : w.ButtonLoad, Qt::LeftButton);
    QDir::setCurrent(before);
    QCOMPARE(folder, QDir::homePath());
}

QTEST_MAIN(TestCalibrationWindow)
#include "test_calibration_window.moc"
