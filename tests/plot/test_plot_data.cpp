// The Plot window's data without the window: what is kept, the series reduced to pixel
// columns, the bearing across north, pausing, zooming and scrolling, and the export.
#include "plot_buffer.h"
#include "plot_columns.h"
#include "plot_decimation.h"
#include "plot_export.h"
#include "plot_feed.h"
#include "plot_view.h"
#include "recording_row.h"
#include "scan_row.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

PlotSample sampleAt(double t, float bearing = 0, float rawX = 0) {
    ScanValues scan;
    scan.reading = true;
    scan.rawX = rawX;
    scan.adjX = rawX;
    scan.vecAngle = bearing;
    return PlotSample::fromScan(scan, t, 1798000000000 + static_cast<std::int64_t>(t * 1000),
                                static_cast<std::int64_t>(t * 1000));
}

// The largest step between two neighbouring points of a line.
double largestStep(const plotdata::Polyline &line) {
    double largest = 0;
    for (std::size_t i = 1; i < line.size(); ++i)
        largest = std::max(largest, std::abs(line[i].y - line[i - 1].y));
    return largest;
}

} // namespace

class TestPlotData : public QObject {
    Q_OBJECT
private slots:
    void keepsTenMinutesAtTheFastestRate();
    void dropsTheOldestBeyondItsCapacity();
    void timesGoingBackStartAgain();
    void decimatesToFourPointsAColumn_data();
    void decimatesToFourPointsAColumn();
    void bearingCrossesNorthWithoutAJump_data();
    void bearingCrossesNorthWithoutAJump();
    void linesBreakAtGapsAndMissingValues();
    void keptColumnsMatchAFreshReduction();
    void pauseHoldsTheViewWhileReadingsAreKept();
    void zoomAndScrollWhilePaused();
    void exportWritesTheRecordingsRowsOfTheRange();
    void feedKeepsSteeringAndBreaksAfterNoReading();
};

void TestPlotData::keepsTenMinutesAtTheFastestRate() {
    PlotBuffer buffer;
    QVERIFY(buffer.capacity() >= 150000);
    QVERIFY(sizeof(PlotSample) <= 80); // kept compactly: 12 MB for ten minutes
    const int rows = 150000;
    for (int i = 0; i < rows; ++i)
        buffer.append(sampleAt(i / 250.0));
    QCOMPARE(buffer.size(), std::size_t(rows));
    QCOMPARE(buffer.oldest().t, 0.0);
    QCOMPARE(buffer.newest().t, (rows - 1) / 250.0);
    QVERIFY(buffer.newest().t >= 599.9);
}

void TestPlotData::dropsTheOldestBeyondItsCapacity() {
    PlotBuffer buffer(1000);
    for (int i = 0; i < 2500; ++i)
        buffer.append(sampleAt(i));
    QCOMPARE(buffer.size(), std::size_t(1000));
    QCOMPARE(buffer.oldest().t, 1500.0);
    QCOMPARE(buffer.newest().t, 2499.0);
    // Searching works across the ring's seam.
    QCOMPARE(buffer.at(buffer.lowerBound(1999.5)).t, 2000.0);
    QCOMPARE(buffer.at(buffer.nearest(1999.4)).t, 1999.0);
    QCOMPARE(buffer.lowerBound(3000), buffer.size());
    QCOMPARE(buffer.appended(), 2500ull);
}

void TestPlotData::timesGoingBackStartAgain() {
    PlotBuffer buffer(100);
    for (int i = 0; i < 10; ++i)
        buffer.append(sampleAt(i));
    buffer.append(sampleAt(3));
    QCOMPARE(buffer.size(), std::size_t(1));
    QVERIFY(buffer.oldest().flags & PlotSample::BreakBefore);
}

void TestPlotData::decimatesToFourPointsAColumn_data() {
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("columns");
    QTest::newRow("ten minutes at 250/s on 800 columns") << 150000 << 800;
    QTest::newRow("fewer samples than columns") << 50 << 800;
    QTest::newRow("one column") << 1000 << 1;
}

void TestPlotData::decimatesToFourPointsAColumn() {
    QFETCH(int, samples);
    QFETCH(int, columns);
    PlotBuffer buffer;
    const double seconds = 600;
    // A slow sine with one spike that must survive the reduction.
    const int spike = samples / 3;
    for (int i = 0; i < samples; ++i) {
        const double t = seconds * i / samples;
        buffer.append(sampleAt(t, 0, static_cast<float>(i == spike ? 5000 : 100 * std::sin(t))));
    }
    const plotdata::Decimated d =
        plotdata::decimate(buffer, PlotSeries::RawX, 0, seconds, columns, seconds);
    QCOMPARE(d.lines.size(), std::size_t(1));
    QVERIFY(d.lines[0].size() <= static_cast<std::size_t>(4 * columns));
    QVERIFY(d.lines[0].size() <= static_cast<std::size_t>(4 * samples));
    QCOMPARE(d.max, 5000.0);
    bool spikeShown = false;
    for (const plotdata::Point &p : d.lines[0]) {
        QVERIFY(p.x >= 0 && p.x < columns);
        spikeShown = spikeShown || p.y == 5000;
    }
    QVERIFY(spikeShown);
    // The columns run left to right.
    for (std::size_t i = 1; i < d.lines[0].size(); ++i)
        QVERIFY(d.lines[0][i].x >= d.lines[0][i - 1].x);
}

void TestPlotData::bearingCrossesNorthWithoutAJump_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("step"); // degrees a sample
    QTest::newRow("clockwise through 0") << 300.0 << 0.5;
    QTest::newRow("anticlockwise through 0") << 60.0 << -0.5;
    QTest::newRow("two whole turns") << 0.0 << 3.0;
}

void TestPlotData::bearingCrossesNorthWithoutAJump() {
    QFETCH(double, from);
    QFETCH(double, step);
    PlotBuffer buffer;
    for (int i = 0; i < 240; ++i) {
        const double wrapped = std::fmod(std::fmod(from + step * i, 360) + 360, 360);
        buffer.append(sampleAt(i * 0.01, static_cast<float>(wrapped)));
    }
    for (const int columns : {1000, 20}) {
        const plotdata::Decimated d =
            plotdata::decimate(buffer, PlotSeries::Bearing, 0, 2.4, columns, 1);
        QCOMPARE(d.lines.size(), std::size_t(1));
        // Never back across the scale: each step is the bearing's own (a column's lowest and
        // highest included).
        QVERIFY2(largestStep(d.lines[0]) <= std::abs(step) * (1 + 240.0 / columns) + 1e-6,
                 qPrintable(QString::number(largestStep(d.lines[0]))));
        QVERIFY(std::abs(d.max - d.min - std::abs(step) * 239) < 1e-3);
    }
    QCOMPARE(plotdata::angleStep(359, 1), 2.0);
    QCOMPARE(plotdata::angleStep(1, 359), -2.0);
}

void TestPlotData::linesBreakAtGapsAndMissingValues() {
    PlotBuffer buffer;
    for (int i = 0; i < 10; ++i)
        buffer.append(sampleAt(i * 0.1));
    buffer.markBreak(); // a new run
    for (int i = 0; i < 10; ++i)
        buffer.append(sampleAt(1 + i * 0.1));
    for (int i = 0; i < 10; ++i) // five seconds later
        buffer.append(sampleAt(7 + i * 0.1));
    QCOMPARE(plotdata::decimate(buffer, PlotSeries::RawX, 0, 8, 400, 1).lines.size(),
             std::size_t(3));
    // No heading while not steering: nothing to draw; steering in the middle only: one line.
    QVERIFY(!plotdata::decimate(buffer, PlotSeries::Heading, 0, 8, 400, 1).any());
    PlotBuffer steering;
    for (int i = 0; i < 30; ++i) {
        PlotSample s = sampleAt(i * 0.1);
        if (i >= 10 && i < 20)
            s.heading = 42;
        steering.append(s);
    }
    const plotdata::Decimated heading =
        plotdata::decimate(steering, PlotSeries::Heading, 0, 3, 300, 1);
    QCOMPARE(heading.lines.size(), std::size_t(1));
    QCOMPARE(heading.min, 42.0);
}

void TestPlotData::keptColumnsMatchAFreshReduction() {
    // Times and column widths in binary fractions, none on a column's edge, so that both put
    // every reading in the same column.
    PlotBuffer buffer(4096);
    PlotColumns columns;
    const double span = 8; // seconds shown
    const int width = 64;  // columns of 1/8 s
    int next = 0;
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            PlotSample s =
                sampleAt((next + 0.5) / 256.0, static_cast<float>(std::fmod(next * 0.7, 360)),
                         static_cast<float>(100 * std::sin(next / 50.0)));
            if (next % 1000 > 900) // steering now and then
                s.heading = static_cast<float>(std::fmod(next * 0.7 + 2, 360));
            if (next == 3000)
                buffer.markBreak();
            buffer.append(s);
        }
    };
    // Angles may differ by whole turns, the same all along a line: drawn modulo 360, they
    // are the same line.
    const auto same = [](const plotdata::Decimated &a, const plotdata::Decimated &b,
                         bool angle = false) {
        if (a.lines.size() != b.lines.size() ||
            (!angle && a.any() && (a.min != b.min || a.max != b.max)))
            return false;
        for (std::size_t l = 0; l < a.lines.size(); ++l) {
            if (a.lines[l].size() != b.lines[l].size())
                return false;
            const double turns = a.lines[l][0].y - b.lines[l][0].y;
            if (std::fmod(turns, 360) != 0)
                return false;
            for (std::size_t p = 0; p < a.lines[l].size(); ++p) {
                if (a.lines[l][p].x != b.lines[l][p].x ||
                    std::abs(a.lines[l][p].y - b.lines[l][p].y - turns) > 1e-9)
                    return false;
            }
        }
        return true;
    };
    // Live: the newest reading at the right-hand edge, the grid's columns whole.
    for (int round = 0; round < 40; ++round) {
        append(97 + round * 7);
        const double t1 = std::floor(buffer.newest().t * 8) / 8 + 0.125;
        const auto &kept = columns.decimate(buffer, 0xff, t1 - span, t1, width, 1);
        const auto fresh = plotdata::decimateAll(buffer, 0xff, t1 - span, t1, width, 1);
        for (int k = 0; k < kPlotSeriesCount; ++k)
            QVERIFY2(same(kept[static_cast<std::size_t>(k)], fresh[static_cast<std::size_t>(k)],
                          isAngleSeries(static_cast<PlotSeries>(k))),
                     qPrintable(QStringLiteral("round %1, series %2").arg(round).arg(k)));
    }
    // Scrolling forward summarised only the new readings: one reduction from scratch.
    QCOMPARE(columns.rebuilds(), 1LL);
    QVERIFY(columns.summarised() <= static_cast<unsigned long long>(next));
    // Back in time, another width, a buffer started again: from scratch, and right.
    const double t1 = std::floor(buffer.newest().t * 8) / 8 - 4;
    const auto &back = columns.decimate(buffer, 0xff, t1 - span, t1, width, 1);
    QVERIFY(same(back[0], plotdata::decimateAll(buffer, 0xff, t1 - span, t1, width, 1)[0]));
    QCOMPARE(columns.rebuilds(), 2LL);
    columns.decimate(buffer, 0xff, t1 - span, t1, width / 2, 1);
    QCOMPARE(columns.rebuilds(), 3LL);
    buffer.clear();
    append(500);
    const double t2 = std::floor(buffer.newest().t * 8) / 8 + 0.125;
    const auto &again = columns.decimate(buffer, 0xff, t2 - span, t2, width, 1);
    QVERIFY(same(again[5], plotdata::decimateAll(buffer, 0xff, t2 - span, t2, width, 1)[5]));
    QCOMPARE(columns.rebuilds(), 4LL);
}

void TestPlotData::pauseHoldsTheViewWhileReadingsAreKept() {
    PlotBuffer buffer;
    PlotView view;
    view.setWindow(30);
    for (int i = 0; i <= 100; ++i)
        buffer.append(sampleAt(i));
    QCOMPARE(view.visible(buffer.newest().t).t1, 100.0);
    QCOMPARE(view.visible(buffer.newest().t).t0, 70.0);
    view.setPaused(true, buffer.newest().t);
    for (int i = 101; i <= 200; ++i)
        buffer.append(sampleAt(i));
    QCOMPARE(buffer.size(), std::size_t(201)); // kept while paused
    QCOMPARE(view.visible(buffer.newest().t).t1, 100.0);
    QCOMPARE(view.visible(buffer.newest().t).t0, 70.0);
    view.setPaused(false, buffer.newest().t);
    QCOMPARE(view.visible(buffer.newest().t).t1, 200.0);
    // The window length stays within 10 s .. 10 min.
    view.setWindow(1);
    QCOMPARE(view.window(), PlotView::kMinWindow);
    view.setWindow(3600);
    QCOMPARE(view.window(), PlotView::kMaxWindow);
}

void TestPlotData::zoomAndScrollWhilePaused() {
    PlotView view;
    view.setWindow(60);
    view.zoom(0.5, 50, 0, 100); // live: the wheel does nothing
    QCOMPARE(view.visible(100).t0, 40.0);
    view.setPaused(true, 100);
    view.zoom(0.5, 70, 0, 100); // in, around t = 70
    PlotView::Range r = view.visible(100);
    QCOMPARE(r.t1 - r.t0, 30.0);
    QCOMPARE((70 - r.t0) / (r.t1 - r.t0), (70 - 40) / 60.0); // the anchor stays put
    view.scroll(-1000, 0, 100); // back past the oldest: stops where something is still shown
    r = view.visible(100);
    QVERIFY(r.t1 > 0 && r.t1 <= 3.0 + 1e-9);
    view.scroll(1000, 0, 100); // forward past the newest: stops at it
    QCOMPARE(view.visible(100).t1, 100.0);
    view.zoom(1e-6, 100, 0, 100);
    r = view.visible(100);
    QCOMPARE(r.t1 - r.t0, PlotView::kMinZoom);
}

void TestPlotData::exportWritesTheRecordingsRowsOfTheRange() {
    PlotBuffer buffer;
    for (int i = 0; i < 100; ++i) {
        ScanValues scan;
        scan.reading = true;
        scan.devHeading = 12.3f;
        scan.s1 = static_cast<std::int16_t>(-291 + i);
        scan.s2 = 105;
        scan.rawX = 105;
        scan.rawY = static_cast<float>(291 - i);
        scan.offsetX = 0.1; // a double that a float would not write back the same
        scan.adjX = 105.1f;
        scan.adjY = static_cast<float>(291 - i);
        scan.vecAngle = 19.86f;
        scan.degree = 20;
        buffer.append(PlotSample::fromScan(scan, i * 0.1, 1798000000000 + i * 100, 612 + i * 100));
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("range.csv"));
    QString error;
    QCOMPARE(plotexport::writeCsv(buffer, 2.0, 3.0, path, &error), 11LL);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QCOMPARE(lines.size(), 13); // header, 11 rows, the empty rest after the last newline
    QCOMPARE(lines[0] + '\n', QByteArray(scanrow::kHeader));
    RecordedScan row;
    QString why;
    QVERIFY2(recordingrow::parse(lines[1].cbegin(), lines[1].cend(), &row, &why), qPrintable(why));
    QCOMPARE(row.runMs, 2612LL);
    QCOMPARE(row.values.s1, std::int16_t(-271));
    QCOMPARE(row.utcMs, 1798000002000LL);
    QCOMPARE(*row.values.offsetX, 0.1);
    QVERIFY(!row.values.offsetY);
    // A folder is no file to export into.
    QCOMPARE(plotexport::writeCsv(buffer, 0, 10, dir.path(), &error), -1LL);
    QVERIFY(!error.isEmpty());
}

void TestPlotData::feedKeepsSteeringAndBreaksAfterNoReading() {
    PlotBuffer buffer;
    PlotFeed feed(buffer);
    bool steering = true;
    feed.setSteering([&steering](double bearing, float *heading, float *target) {
        if (!steering)
            return false;
        *heading = static_cast<float>(bearing + 2);
        *target = 90;
        return true;
    });
    ScanValues scan;
    scan.reading = true;
    scan.vecAngle = 10;
    feed.scanDone(scan);
    steering = false;
    feed.scanDone(ScanValues{}); // no reading
    feed.scanDone(scan);
    QCOMPARE(buffer.size(), std::size_t(2));
    QCOMPARE(buffer.at(0).heading, 12.0f);
    QCOMPARE(buffer.at(0).target, 90.0f);
    QVERIFY(std::isnan(buffer.at(1).heading));
    QVERIFY(buffer.at(1).flags & PlotSample::BreakBefore);
    QVERIFY(buffer.at(1).t >= buffer.at(0).t);
}

QTEST_GUILESS_MAIN(TestPlotData)
#include "test_plot_data.moc"
