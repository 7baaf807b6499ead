#include "calibration_report.h"
#include "calibration_samples.h"
#include "synthetic.h"

#include <QtTest>

using calib::Point;
using calib::Verdict;
Q_DECLARE_METATYPE(calib::Verdict)

class TestCalibrationReport : public QObject {
    Q_OBJECT
private slots:
    void bearingErrorOfKnownCorrections_data();
    void bearingErrorOfKnownCorrections();
    void coverageOfKnownArcs_data();
    void coverageOfKnownArcs();
    void verdicts_data();
    void verdicts();
    void softIronErrors();
    void sameSamplesSameFigures();
    void verdictTextStatesThresholds();
    void worthApplying_data();
    void worthApplying();
    void offeredCentre_data();
    void offeredCentre();
};

namespace {

// Readings as the program's samples keep them: each binned by its bearing about `about` (the
// centre the offsets in use make), the mean of each degree; saturated readings counted.
calib::CalibrationSamples binned(const std::vector<Point> &readings, Point about) {
    calib::CalibrationSamples samples;
    for (const Point &p : readings)
        samples.addReading(p.x, p.y, calib::bearingOf({p.x - about.x, p.y - about.y}));
    return samples;
}

} // namespace

void TestCalibrationReport::bearingErrorOfKnownCorrections_data() {
    QTest::addColumn<double>("centreError"); // along x, sensor units, on a field of 300
    QTest::addColumn<double>("scaleX");
    QTest::addColumn<double>("scaleY");
    QTest::addColumn<bool>("correctSoft");
    QTest::addColumn<double>("expected"); // degrees

    // A centre off by d on a circle of r tilts the bearing by at most asin(d / r).
    QTest::newRow("exact") << 0.0 << 1.0 << 1.0 << false << 0.0;
    QTest::newRow("centre off by 10%")
        << 30.0 << 1.0 << 1.0 << false << std::asin(0.1) * 180 / M_PI;
    // An ellipse sx, sy read as a circle: the bearing atan(sx tan h / sy) differs from h by
    // at most atan((sx - sy) / (2 sqrt(sx sy))).
    QTest::newRow("soft iron left alone")
        << 0.0 << 1.2 << 0.8 << false << std::atan(0.4 / (2 * std::sqrt(0.96))) * 180 / M_PI;
    QTest::newRow("soft iron corrected") << 0.0 << 1.2 << 0.8 << true << 0.0;
}

void TestCalibrationReport::bearingErrorOfKnownCorrections() {
    QFETCH(double, centreError);
    QFETCH(double, scaleX);
    QFETCH(double, scaleY);
    QFETCH(bool, correctSoft);
    QFETCH(double, expected);
    calib::Ellipse model;
    model.centre = {40, -25};
    model.major = 300 * scaleX, model.minor = 300 * scaleY;
    calib::Correction c{{40 + centreError, -25}, {}};
    if (correctSoft)
        c.matrix = model.toCircle();
    QVERIFY2(std::abs(calib::largestBearingError(model, c) - expected) < 1e-3,
             qPrintable(QString::number(calib::largestBearingError(model, c))));
}

void TestCalibrationReport::coverageOfKnownArcs_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("share");
    QTest::addColumn<double>("gap");

    // A sample covers the 5 degrees either side of it.
    QTest::newRow("full turn, a sample a degree") << 0.5 << 359.5 << 360 << 1.0 << 1.0;
    QTest::newRow("half turn") << 0.5 << 179.5 << 180 << 189 / 360.0 << 181.0;
    QTest::newRow("every tenth degree") << 5.0 << 355.0 << 36 << 1.0 << 10.0;
    QTest::newRow("every eleventh degree") << 0.0 << 352.0 << 33 << 328 / 360.0 << 11.0;
    QTest::newRow("one sample") << 90.0 << 90.0 << 1 << 10 / 360.0 << 360.0;
}

void TestCalibrationReport::coverageOfKnownArcs() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(int, count);
    QFETCH(double, share);
    QFETCH(double, gap);
    std::vector<Point> samples;
    const Point centre{-7, 12};
    for (int i = 0; i < count; ++i) {
        const double b = (count > 1 ? from + (to - from) * i / (count - 1) : from) * M_PI / 180;
        samples.push_back({centre.x + 100 * std::sin(b), centre.y + 100 * std::cos(b)});
    }
    const calib::Coverage c = calib::coverageAbout(samples, centre);
    QVERIFY2(std::abs(c.share - share) < 1e-9, qPrintable(QString::number(c.share * 360)));
    QVERIFY2(std::abs(c.largestGap - gap) < 1e-6, qPrintable(QString::number(c.largestGap)));
}

void TestCalibrationReport::verdicts_data() {
    QTest::addColumn<Synthetic>("data");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<double>("centreTolerance"); // of the circle's centre

    Synthetic good;
    good.sigma = 3;
    QTest::newRow("full turn, 1% noise") << good << Verdict::Good << 1.5;
    Synthetic half = good;
    half.to = 180, half.count = 180;
    QTest::newRow("half turn") << half << Verdict::CoverageTooLow << 9.0;
    Synthetic gap = good;
    gap.from = 40, gap.to = 360, gap.count = 320; // 89% and a 40 degree gap
    QTest::newRow("a gap of 40 degrees") << gap << Verdict::CoverageTooLow << 1.5;
    Synthetic soft = good;
    soft.scaleX = 1.2, soft.scaleY = 0.8, soft.angle = 30;
    QTest::newRow("soft iron") << soft << Verdict::GoodWithSoftIron << 15.0;
    Synthetic mild = good; // leaves about 1.7 degrees: not worth correcting
    mild.scaleX = 1.03, mild.scaleY = 0.97;
    QTest::newRow("mild soft iron") << mild << Verdict::Good << 1.5;
    Synthetic scattered = good;
    scattered.sigma = 40;
    QTest::newRow("scattered") << scattered << Verdict::TooScattered << 10.0;
    Synthetic two;
    two.count = 2;
    QTest::newRow("two samples") << two << Verdict::NotEnoughData << 0.0;
}

void TestCalibrationReport::verdicts() {
    QFETCH(Synthetic, data);
    QFETCH(Verdict, verdict);
    QFETCH(double, centreTolerance);
    const calib::Report r = calib::analyse(data.points());
    QCOMPARE(r.verdict, verdict);
    QCOMPARE(r.samples, data.count);
    if (verdict == Verdict::NotEnoughData) {
        QVERIFY(!r.circle && !r.ellipse && !r.residual && !r.errorHardOnly);
        return;
    }
    QVERIFY(r.circle);
    QVERIFY2(std::hypot(r.circle->centre.x - data.centre.x, r.circle->centre.y - data.centre.y) <
                 centreTolerance,
             qPrintable(QStringLiteral("%1, %2").arg(r.circle->centre.x).arg(r.circle->centre.y)));
}

void TestCalibrationReport::softIronErrors() {
    Synthetic soft;
    soft.sigma = 3;
    soft.scaleX = 1.2, soft.scaleY = 0.8, soft.angle = 30;
    const calib::Report r = calib::analyse(soft.points());
    QVERIFY(r.ellipse && r.errorHardOnly && r.errorHardSoft);
    QVERIFY2(*r.errorHardOnly > 10, qPrintable(QString::number(*r.errorHardOnly)));
    QVERIFY2(*r.errorHardSoft < 0.5, qPrintable(QString::number(*r.errorHardSoft)));
    // The circle cannot follow the ellipse; the soft-iron correction can.
    QVERIFY(*r.residual > 0.05);
    QVERIFY(*r.ellipseResidual < 0.02);
    QVERIFY(std::abs(r.ellipse->axisRatio() / 1.5 - 1) < 0.01);
}

void TestCalibrationReport::sameSamplesSameFigures() {
    Synthetic noisy;
    noisy.sigma = 3;
    const calib::Report a = calib::analyse(noisy.points());
    const calib::Report b = calib::analyse(noisy.points());
    QVERIFY(a.errorHardOnly && a.errorHardSoft);
    QCOMPARE(*a.errorHardOnly, *b.errorHardOnly);
    QCOMPARE(*a.errorHardSoft, *b.errorHardSoft);
    // The noise leaves an error; a fit that shows none would be a figure that cannot fail.
    QVERIFY(*a.errorHardSoft > 0);
}

void TestCalibrationReport::verdictTextStatesThresholds() {
    Synthetic half;
    half.to = 180, half.count = 180;
    const QString text = calib::verdictText(calib::analyse(half.points()));
    QVERIFY2(
        text.startsWith(QStringLiteral("Coverage too low: 53% of the circle, largest gap 180°")),
        qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("at least 90%")) &&
                 text.contains(QStringLiteral("no gap over 30°")) &&
                 text.contains(QStringLiteral("under 5%")),
             qPrintable(text));
}

void TestCalibrationReport::worthApplying_data() {
    QTest::addColumn<Synthetic>("data");
    QTest::addColumn<bool>("worth");
    Synthetic good;
    good.sigma = 3;
    QTest::newRow("full turn") << good << true;
    Synthetic half = good;
    half.to = 180, half.count = 180;
    QTest::newRow("half turn: coverage too low, still worth it") << half << true;
    Synthetic still = good; // a robot standing still: a cluster of noise
    still.from = 30, still.to = 30.5, still.count = 8;
    QTest::newRow("standing still") << still << false;
    Synthetic scattered = good;
    scattered.sigma = 40;
    QTest::newRow("scattered") << scattered << false;
}

void TestCalibrationReport::worthApplying() {
    QFETCH(Synthetic, data);
    QFETCH(bool, worth);
    const calib::Report r = calib::analyse(data.points());
    QCOMPARE(calib::worthApplying(r), worth);
}

void TestCalibrationReport::offeredCentre_data() {
    QTest::addColumn<Synthetic>("data");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<bool>("fromEllipse");
    QTest::addColumn<double>("tolerance"); // of the offered centre, sensor units
    QTest::addColumn<double>("hardOnly");  // the hard-iron error it leaves, degrees; 0: any

    // Ten readings a degree of a turn, binned about the origin (offsets 0): about the true
    // centre the degrees are not evenly spread, and with soft iron the circle's centre
    // moves off by about 0.7% of the field; the ellipse's does not.
    Synthetic soft;
    soft.scaleX = 1.2, soft.scaleY = 0.8, soft.angle = 30, soft.sigma = 3, soft.count = 3600;
    // Soft iron sx, sy read as a circle leaves atan((sx - sy) / (2 sqrt(sx sy))) = 11.53 deg.
    QTest::newRow("soft iron, switch off")
        << soft << Verdict::GoodWithSoftIron << true << 0.3 << 11.53;
    Synthetic round = soft;
    round.scaleX = round.scaleY = 1;
    QTest::newRow("no soft iron: the ellipse as well")
        << round << Verdict::Good << true << 0.3 << 0.0;
    Synthetic half = round;
    half.to = 180, half.count = 1800;
    QTest::newRow("half turn: the circle")
        << half << Verdict::CoverageTooLow << false << 9.0 << 0.0;
    Synthetic still = round;
    still.from = 30, still.to = 30.5, still.count = 80;
    QTest::newRow("standing still: nothing")
        << still << Verdict::CoverageTooLow << false << -1.0 << 0.0;
    // A field larger than the range: readings clipped at +-32767 are left out, and the rest
    // still lie on the true circle.
    Synthetic saturated;
    saturated.field = 32767, saturated.centre = {3000, -3000}, saturated.clip = 32767;
    saturated.count = 3600, saturated.sigma = 3;
    QTest::newRow("saturated sensor") << saturated << Verdict::Saturated << false << 3.0 << 0.0;
}

// "Apply" offers the ellipse's centre whenever its fit is trusted, the circle's only when it
// is not, none for a cluster of noise; the hard-iron error is the offered centre's.
void TestCalibrationReport::offeredCentre() {
    QFETCH(Synthetic, data);
    QFETCH(Verdict, verdict);
    QFETCH(bool, fromEllipse);
    QFETCH(double, tolerance);
    QFETCH(double, hardOnly);
    const calib::CalibrationSamples samples = binned(data.points(), {0, 0});
    QCOMPARE(samples.saturatedCount() > 0, data.clip > 0);
    const calib::Report r = calib::analyse(samples.points(), {}, samples.saturatedCount());
    QCOMPARE(r.verdict, verdict);
    QCOMPARE(r.ellipseTrusted, fromEllipse);
    if (tolerance < 0) {
        QVERIFY(!r.offeredCentre);
        return;
    }
    QVERIFY(r.offeredCentre);
    if (fromEllipse)
        QCOMPARE(*r.offeredCentre, r.ellipse->centre);
    else
        QCOMPARE(*r.offeredCentre, r.circle->centre);
    const double off =
        std::hypot(r.offeredCentre->x - data.centre.x, r.offeredCentre->y - data.centre.y);
    QVERIFY2(off < tolerance, qPrintable(QStringLiteral("%1, %2 is %3 off")
                                             .arg(r.offeredCentre->x)
                                             .arg(r.offeredCentre->y)
                                             .arg(off)));
    if (hardOnly > 0)
        QVERIFY2(r.errorHardOnly && std::abs(*r.errorHardOnly - hardOnly) < 0.3,
                 qPrintable(QString::number(r.errorHardOnly.value_or(-1))));
    if (verdict == Verdict::Saturated) {
        QVERIFY(calib::verdictText(r).startsWith(QLatin1String("Sensor saturated: ")));
        QVERIFY(calib::verdictText(r).contains(QString::number(samples.saturatedCount())));
    }
}

QTEST_GUILESS_MAIN(TestCalibrationReport)
#include "test_calibration_report.moc"
