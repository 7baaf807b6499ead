// The Plot window: its controls (names, tooltips, the legend, the keys), pausing while the
// readings go on, the axes held at a set range, the export, and how often it draws.
#include "plot_canvas.h"
#include "plot_window.h"
#include "recording_row.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The x of 140 and y of -20 are relied on elsewhere: the cursor label is expected to say "x 140",
// and the fitted counts axis must reach from -20 to 140. t is in seconds and both stamps are in
// milliseconds, so t = 80 gives a run time of 80000, which the export test reads back.
PlotSample sampleAt(double t, float bearing) {
    ScanValues scan;
    scan.reading = true;
    scan.rawX = 100;
    scan.adjX = 140;
    scan.adjY = -20;
    scan.vecAngle = bearing;
    return PlotSample::fromScan(scan, t, 1798000000000 + static_cast<std::int64_t>(t * 1000),
                                static_cast<std::int64_t>(t * 1000));
}

// Both ends are included: 0 to 100 at 10 a second appends 1001 samples. The bearing turns 36
// degrees a second and wraps at 360, one turn in 10 s.
void fill(PlotBuffer &buffer, double from, double to, double perSecond) {
    // Rounded, not truncated: a product such as (200.1 - 100.1) * 10 may land just under 1000, and
    // a plain cast would then lose the last sample.
    const int count = static_cast<int>(std::lround((to - from) * perSecond));
    for (int i = 0; i <= count; ++i) {
        // Worked out from the index rather than summed up, so rounding errors do not pile up over
        // a long stretch.
        const double t = from + i / perSecond;
        buffer.append(sampleAt(t, static_cast<float>(std::fmod(t * 36, 360))));
    }
}

} // namespace

// Each test builds its own buffer and window, so their order does not matter. The buffer is
// declared first because the window goes on reading it: locals are destroyed in reverse order, so
// the window goes before its data.
class TestPlotWindow : public QObject {
    Q_OBJECT
private slots:
    void everyControlIsNamedAndExplained();
    void legendSwitchesSeries();
    void pauseKeyFreezesTheViewWhileReadingsAreKept();
    void windowLengthAndFixedAxes();
    void exportWritesTheShownStretch();
    void drawsNoMoreOftenThanItCanShow();
};

void TestPlotWindow::everyControlIsNamedAndExplained() {
    PlotBuffer buffer;
    PlotWindow window(buffer);
    const QList<QWidget *> controls = window.findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : controls) {
        // Labels and plain containers are passed over; only what the operator can press, type into
        // or point at has to explain itself.
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QLineEdit *>(w) &&
            !qobject_cast<PlotCanvas *>(w))
            continue;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
        ++checked;
    }
    // The exact total keeps the loop honest: with no match at all it would pass without checking
    // anything. A control added to the window or taken from it has to be counted here too.
    QCOMPARE(checked, 3 + 5 + 2 + kPlotSeriesCount + 1);
    QCOMPARE(window.ButtonPause->accessibleName(), QStringLiteral("Pause"));
    QCOMPARE(window.legend[static_cast<int>(PlotSeries::Bearing)]->text(),
             QStringLiteral("bearing"));
}

// Two clicks bring a series back to where it began, so each one is tested with all the others
// shown. The legend is indexed by the value of PlotSeries.
void TestPlotWindow::legendSwitchesSeries() {
    PlotBuffer buffer;
    PlotWindow window(buffer);
    for (int i = 0; i < kPlotSeriesCount; ++i) {
        const auto series = static_cast<PlotSeries>(i);
        QVERIFY(window.canvas()->shown(series));
        window.legend[i]->click();
        QVERIFY(!window.canvas()->shown(series));
        window.legend[i]->click();
        QVERIFY(window.canvas()->shown(series));
    }
}

void TestPlotWindow::pauseKeyFreezesTheViewWhileReadingsAreKept() {
    PlotBuffer buffer;
    fill(buffer, 0, 100, 10);
    PlotWindow window(buffer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const PlotView::Range before = window.canvas()->visible();
    QTest::keyClick(&window, Qt::Key_P);
    QVERIFY(window.view().paused());
    QCOMPARE(window.ButtonPause->text(), QStringLiteral("Follow"));
    // Starts one step after the last sample at 100, so the times keep rising across the two fills.
    fill(buffer, 100.1, 200.1, 10);
    window.readingsAdded();
    // Only the right edge is compared: following would have moved it on to 200.1.
    QCOMPARE(window.canvas()->visible().t1, before.t1);
    QVERIFY(buffer.newest().t > 199);
    // Paused, the wheel zooms in around the cursor.
    const QPoint middle = window.canvas()->plotArea().center().toPoint();
    // An angle delta of 120 is one notch of an ordinary wheel, turned away from the user.
    // sendEvent delivers it before returning, so the new range can be read straight after.
    QWheelEvent wheel(middle, window.canvas()->mapToGlobal(middle), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window.canvas(), &wheel);
    const PlotView::Range zoomed = window.canvas()->visible();
    QVERIFY(zoomed.t1 - zoomed.t0 < before.t1 - before.t0);
    // Dragging to the right goes back in time.
    QTest::mousePress(window.canvas(), Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseMove(window.canvas(), middle + QPoint(100, 0));
    QTest::mouseRelease(window.canvas(), Qt::LeftButton, Qt::NoModifier, middle + QPoint(100, 0));
    QVERIFY(window.canvas()->visible().t1 < zoomed.t1);
    // The cursor shows the reading under it.
    QTest::mouseMove(window.canvas(), middle);
    QVERIFY(window.canvas()->cursorSample().has_value());
    // All samples carry the same x, so the text does not depend on which reading lies nearest the
    // cursor.
    QVERIFY2(window.LabelCursor->text().contains(QStringLiteral("x 140")),
             qPrintable(window.LabelCursor->text()));
    QTest::keyClick(&window, Qt::Key_P);
    QVERIFY(!window.view().paused());
    // Following again drops the place that was dragged to: the right edge jumps to the newest
    // reading, at 200.1.
    QCOMPARE(window.canvas()->visible().t1, buffer.newest().t);
}

void TestPlotWindow::windowLengthAndFixedAxes() {
    PlotBuffer buffer;
    fill(buffer, 0, 30, 10);
    PlotWindow window(buffer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.TextWindow->setText(QStringLiteral("5"));
    // setText does not emit editingFinished, so the test emits it by hand, as Enter or leaving the
    // field would.
    emit window.TextWindow->editingFinished();
    QCOMPARE(window.view().window(), PlotView::kMinWindow);
    QCOMPARE(window.TextWindow->text(), QStringLiteral("10"));
    window.TextWindow->setText(QStringLiteral("600"));
    emit window.TextWindow->editingFinished();
    QCOMPARE(window.view().window(), 600.0);

    // Unticked, the axis holds the range it was fitted to last.
    window.canvas()->repaint();
    // Read only after repaint(), which paints at once; update() would merely queue the paint and
    // leave an older axis here.
    const PlotView::Axis fitted = window.canvas()->drawnAxis(PlotView::AxisId::Counts);
    window.CheckCountsAuto->setChecked(false);
    QCOMPARE(window.view().axis(PlotView::AxisId::Counts).lo, fitted.lo);
    QCOMPARE(window.view().axis(PlotView::AxisId::Counts).hi, fitted.hi);
    QVERIFY(fitted.lo <= -20 && fitted.hi >= 140); // the samples' y and x
    // Counts held at a range the operator sets; degrees fitted.
    QVERIFY(window.TextCountsFrom->isEnabled());
    window.TextCountsFrom->setText(QStringLiteral("-1000"));
    window.TextCountsTo->setText(QStringLiteral("1000"));
    // One signal is enough for both ends: the text set in the "from" field is taken along with
    // this one.
    emit window.TextCountsTo->editingFinished();
    window.CheckDegreesAuto->setChecked(true);
    window.canvas()->repaint();
    QCOMPARE(window.canvas()->drawnAxis(PlotView::AxisId::Counts).lo, -1000.0);
    QCOMPARE(window.canvas()->drawnAxis(PlotView::AxisId::Counts).hi, 1000.0);
    const PlotView::Axis degrees = window.canvas()->drawnAxis(PlotView::AxisId::Degrees);
    QVERIFY(degrees.lo <= 0 && degrees.hi >= 360); // 30 s at 36°/s: three turns, the circle
    // A range that is no range keeps the one before.
    window.TextCountsFrom->setText(QStringLiteral("5"));
    window.TextCountsTo->setText(QStringLiteral("-5"));
    emit window.TextCountsTo->editingFinished();
    QCOMPARE(window.view().axis(PlotView::AxisId::Counts).lo, -1000.0);
    // The refused 5 is also taken out of the field, so the text agrees with the range in force.
    QCOMPARE(window.TextCountsFrom->text(), QStringLiteral("-1000"));
}

void TestPlotWindow::exportWritesTheShownStretch() {
    PlotBuffer buffer;
    fill(buffer, 0, 100, 10);
    PlotWindow window(buffer);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.TextWindow->setText(QStringLiteral("20"));
    emit window.TextWindow->editingFinished();
    QTemporaryDir dir;
    QString error;
    // The name has no ending here; the export adds .csv and .png itself.
    QVERIFY2(window.exportTo(dir.filePath(QStringLiteral("part")), &error), qPrintable(error));
    QFile csv(dir.filePath(QStringLiteral("part.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(recordingrow::isHeader(lines[0].cbegin(), lines[0].cend()));
    // The two taken off are the header and the empty piece that split() leaves after the last
    // newline: 203 - 2 = 201.
    QCOMPARE(lines.size() - 2, 201); // 80 s .. 100 s at 10 a second, both ends
    RecordedScan first;
    QString why;
    QVERIFY(recordingrow::parse(lines[1].cbegin(), lines[1].cend(), &first, &why));
    QCOMPARE(first.runMs, 80000LL);
    const QImage picture(dir.filePath(QStringLiteral("part.png")));
    // The picture is in device pixels: at a ratio of 2 it is twice the canvas size each way.
    QCOMPARE(picture.size(), window.canvas()->size() * window.canvas()->devicePixelRatio());
    QVERIFY(window.LabelMessage->text().contains(QStringLiteral("201 rows")));
    // A folder in the way: said, and nothing claimed.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.csv")));
    QVERIFY(!window.exportTo(dir.filePath(QStringLiteral("taken.csv")), &error));
    QVERIFY(!error.isEmpty());
}

void TestPlotWindow::drawsNoMoreOftenThanItCanShow() {
    PlotBuffer buffer;
    PlotWindow window(buffer);
    // Hidden: a reading asks for nothing.
    for (int i = 0; i < 100; ++i) {
        buffer.append(sampleAt(i * 0.004, 0));
        window.readingsAdded();
    }
    QCOMPARE(window.pacer().shows(), 0LL);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // At a 10 s window every pixel column is about 13 ms: a frame's pace. 250 readings a
    // second for a second: at most one drawing a frame.
    window.TextWindow->setText(QStringLiteral("10"));
    emit window.TextWindow->editingFinished();
    const long long before = window.pacer().shows();
    QElapsedTimer clock;
    clock.start();
    // Later than the last hidden reading, at 0.396 s. t then runs on through all the loops below,
    // so time does not step back in the buffer.
    double t = 1;
    while (clock.elapsed() < 1000) {
        buffer.append(sampleAt(t += 0.004, 0));
        window.readingsAdded();
        // Runs the event loop, without which no timer or paint could fire between readings.
        QTest::qWait(4);
    }
    const long long tenSeconds = window.pacer().shows() - before;
    // With an interval of 20 ms the limit is 50 + 2 = 52; the extra two allow for drawings at the
    // edges of the measured second.
    QVERIFY2(tenSeconds <= 1000 / window.pacer().frameInterval() + 2,
             qPrintable(QString::number(tenSeconds)));
    // Without a lower bound, a window that stopped drawing would pass.
    QVERIFY(tenSeconds >= 10);
    // At ten minutes a pixel column is most of a second: it draws about once a second.
    window.TextWindow->setText(QStringLiteral("600"));
    emit window.TextWindow->editingFinished();
    QVERIFY(window.pacer().frameInterval() >= 500);
    const long long before600 = window.pacer().shows();
    clock.restart();
    while (clock.elapsed() < 1000) {
        buffer.append(sampleAt(t += 0.004, 0));
        window.readingsAdded();
        QTest::qWait(4);
    }
    QVERIFY(window.pacer().shows() - before600 <= 2);
    // Paused, nothing new is drawn.
    QTest::keyClick(&window, Qt::Key_P);
    // Longer than the roughly one second between drawings, so one already due when the key was
    // pressed is over before the count is taken.
    QTest::qWait(1100);
    const long long paused = window.pacer().shows();
    for (int i = 0; i < 100; ++i) {
        buffer.append(sampleAt(t += 0.004, 0));
        window.readingsAdded();
    }
    // Gives a postponed drawing time to show itself; comparing at once would miss it.
    QTest::qWait(1100);
    QCOMPARE(window.pacer().shows(), paused);
}

QTEST_MAIN(TestPlotWindow)
#include "test_plot_window.moc"
