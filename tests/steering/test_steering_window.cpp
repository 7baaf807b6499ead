// What the Steering window shows: the plot's scale, the turn's words, what was learned; and
// its drawing: at 250 readings a second it shows no more often than its plot moves by a pixel
// column, and a mode's start and end at once.
#include "heading_plot.h"
#include "paint_counter.h"
#include "steering_control.h"
#include "steering_window.h"
#include "turn_to_heading.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

using namespace steering;

namespace {
SteeringHooks quietHooks() {
    SteeringHooks h;
    h.drive = [](int, int) {};
    h.stop = [] {};
    h.scanning = [] { return true; };
    h.limits = [] { return DriveLimits{}; };
    h.scanSeconds = [] { return 0.1; };
    h.judge = [] { return calib::Report{}; };
    h.calibrated = [] { return true; };
    return h;
}

QString cell(const QTableWidget *table, int row, int column) {
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}
} // namespace

class TestSteeringWindow : public QObject {
    Q_OBJECT
private slots:
    void scaleLabelsStayInOrder_data();
    void scaleLabelsStayInOrder();
    void toGoHasASignOrSaysPast_data();
    void toGoHasASignOrSaysPast();
    void learnedTableAndForget();
    void drawsNoMoreOftenThanItsPlotMoves();
};

void TestSteeringWindow::scaleLabelsStayInOrder_data() {
    QTest::addColumn<double>("middle");
    QTest::addColumn<double>("half");
    QTest::addColumn<QList<int>>("labels"); // top to bottom
    // The scale of a turn from 99° across north to 8°: it read "8 / 234 / 99".
    QTest::newRow("across north, upwards") << 233.5 << 134.5 << QList<int>{368, 234, 99};
    QTest::newRow("the same, unwrapped below 0") << -126.5 << 134.5 << QList<int>{368, 234, 99};
    QTest::newRow("across north, downwards") << 10.0 << 50.0 << QList<int>{60, 10, -40};
    QTest::newRow("clear of north") << 180.0 << 10.0 << QList<int>{190, 180, 170};
    QTest::newRow("one full turn and more") << 700.0 << 200.0 << QList<int>{540, 340, 140};
}

void TestSteeringWindow::scaleLabelsStayInOrder() {
    QFETCH(double, middle);
    QFETCH(double, half);
    QFETCH(QList<int>, labels);
    const QList<int> got = HeadingPlot::axisLabels(middle, half);
    QCOMPARE(got, labels);
    QVERIFY(got[0] > got[1] && got[1] > got[2]);
    QVERIFY(got[1] >= 0 && got[1] < 360);
}

void TestSteeringWindow::toGoHasASignOrSaysPast_data() {
    QTest::addColumn<double>("target");
    QTest::addColumn<QList<double>>("headings");
    QTest::addColumn<QString>("says");
    QTest::newRow("to the right") << 90.0 << QList<double>{70.0}
                                  << "turning to 90.0°: +20.0° to go";
    QTest::newRow("to the left") << 90.0 << QList<double>{130.0}
                                 << "turning to 90.0°: −40.0° to go";
    // Turning right from 40, stopped at 89: the robot ran on past 90.
    QTest::newRow("past the target")
        << 90.0 << QList<double>{40.0, 60.0, 89.0, 94.0} << "turning to 90.0°: 4.0° past";
}

void TestSteeringWindow::toGoHasASignOrSaysPast() {
    QFETCH(double, target);
    QFETCH(QList<double>, headings);
    QFETCH(QString, says);
    TurnSettings settings;
    // No restart the other way yet: the state past the target.
    settings.restartMarginDeg = 100;
    settings.dwellSeconds = 5;
    TurnToHeading turn(target, DriveLimits{}, settings);
    double t = 0;
    for (const double h : headings) {
        turn.step(h, t);
        t += 1;
    }
    QCOMPARE(turn.stateText(), says);
}

void TestSteeringWindow::learnedTableAndForget() {
    SteeringControl control(quietHooks());
    SteeringWindow window(control);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QPushButton *b : {window.ButtonLearn, window.ButtonForget}) {
        QCOMPARE(b->accessibleName(), b->text());
        QVERIFY(!b->toolTip().isEmpty());
    }
    QCOMPARE(window.ButtonLearn->text(), QStringLiteral("Learn the robot"));
    QTableWidget *table = window.TableLearned;
    QCOMPARE(cell(table, 0, 1), QStringLiteral("–"));
    QCOMPARE(cell(table, 0, 2), QStringLiteral("measured"));
    QVERIFY(!window.ButtonForget->isEnabled());

    LearnedRobot l;
    l.rates = {{4, 5.25}, {-4, 4.75}};
    l.ratePerUnit = 5;
    l.startSpeed = 2;
    l.startSeconds = 0.11;
    l.deadBand = 2.2;
    l.lagSeconds = 0.152;
    l.coastDegrees = 3.1;
    l.coastSeconds = 0.14;
    l.noiseDegrees = 0.6;
    l.motorShare = 0.08;
    l.motorDegrees = 4.5;
    l.wheelBias = -0.15;
    l.seconds = 11.5;
    l.turns = 0.4;
    control.setLearned(l);
    window.refresh();
    QCOMPARE(cell(table, 0, 1), QStringLiteral("5.00"));
    QCOMPARE(cell(table, 0, 2), QStringLiteral("5.00")); // in use: the learned rate
    QCOMPARE(cell(table, 1, 1), QStringLiteral("+4: 5.25, −4: 4.75"));
    QCOMPARE(cell(table, 2, 1), QStringLiteral("2, 0.11"));
    QCOMPARE(cell(table, 4, 1), QStringLiteral("0.152"));
    QCOMPARE(cell(table, 7, 1), QStringLiteral("8.0%, 4.5°"));
    // The wheels' bias, and what the first hold starts from at the move speed (10).
    QCOMPARE(cell(table, 8, 1), QStringLiteral("bias -0.150 a unit"));
    QCOMPARE(cell(table, 8, 2), QStringLiteral("0.80, 0.00 + bias -1.50"));
    QVERIFY(window.ButtonForget->isEnabled());
    // Every row in sight: no scroll bar, the table as tall as its rows.
    QVERIFY(!table->verticalScrollBar()->isVisible());
    const int last = table->rowCount() - 1;
    QVERIFY(table->visualItemRect(table->item(last, 0)).bottom() <= table->viewport()->height());

    QTest::mouseClick(window.ButtonForget, Qt::LeftButton);
    QVERIFY(!control.learned());
    QCOMPARE(cell(table, 0, 1), QStringLiteral("–"));
    QVERIFY(!window.ButtonForget->isEnabled());
}

void TestSteeringWindow::drawsNoMoreOftenThanItsPlotMoves() {
    SteeringHooks hooks = quietHooks();
    hooks.scanSeconds = [] { return 0.004; };
    SteeringControl control(std::move(hooks));
    control.setLearnFirst(false);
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
