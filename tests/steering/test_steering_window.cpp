// The Steering window's drawing: at 250 readings a second it shows no more often than its
// plot moves by a pixel column, and a mode's start and end at once.
#include "heading_plot.h"
#include "paint_counter.h"
#include "steering_control.h"
#include "steering_window.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QtTest>

using namespace steering;

class TestSteeringWindow : public QObject {
    Q_OBJECT
private slots:
    void drawsNoMoreOftenThanItsPlotMoves();
};

void TestSteeringWindow::drawsNoMoreOftenThanItsPlotMoves() {
    SteeringHooks hooks;
    hooks.drive = [](int, int) {};
    hooks.stop = [] {};
    hooks.scanning = [] { return true; };
    hooks.limits = [] { return DriveLimits{}; };
    hooks.scanSeconds = [] { return 0.004; };
    hooks.judge = [] { return calib::Report{}; };
    hooks.calibrated = [] { return true; };
    SteeringControl control(std::move(hooks));
    SteeringWindow window(control);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    PaintCounter paints(window.plot);
    QElapsedTimer clock;
    clock.start();
    double bearing = 0;
    while (clock.elapsed() < 1000) {
        control.readingTaken(bearing += 0.1);
        QTest::qWait(4);
    }
    // Its 30 s over about 480 pixels: a column every 62 ms, some 16 a second. Each reading
    // drew it before (about 250).
    QVERIFY2(paints.count <= 20, qPrintable(QString::number(paints.count)));
    QVERIFY(paints.count >= 5);
    // The last reading is shown within a column's time.
    QTest::qWait(100);
    QVERIFY2(window.LabelHeading->text().startsWith(QString::number(*control.heading(), 'f', 1)),
             qPrintable(window.LabelHeading->text()));
    // A mode's start is shown at once, not a frame later.
    QVERIFY(control.turnTo(90));
    QVERIFY2(window.LabelState->text().startsWith(QStringLiteral("turning to 90.0°")),
             qPrintable(window.LabelState->text()));
    control.end(QStringLiteral("the test is over"), true);
    QVERIFY2(!window.LabelState->text().startsWith(QStringLiteral("turning")),
             qPrintable(window.LabelState->text()));
}

QTEST_MAIN(TestSteeringWindow)
#include "test_steering_window.moc"
