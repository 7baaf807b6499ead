// The fleet window through real clicks and keys, against a real mosquitto with a password
// file and an ACL: a teacher's view stops, holds (and releases), identifies and stops all
// (also with Space, wherever the focus is); a viewer's has its buttons off, with why, and
// sends nothing; a robot whose program has gone is greyed by its last will.
#include "fleet_rig.h"
#include "fleet_window.h"
#include "needle_view.h"
#include "robot_tile.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {

bool tilesShown(FleetWindow &window, int count) {
    return QTest::qWaitFor([&] { return window.tiles().size() == count; }, 5000);
}

} // namespace

class TestFleetWindow : public QObject {
    Q_OBJECT
private slots:
    void teacherStopsHoldsIdentifies();
    void viewerHasTheButtonsOff();
    void goneRobotIsGreyed();
    void fiftyRobotsScroll();
    void fitsALaptopScreen();
};

void TestFleetWindow::teacherStopsHoldsIdentifies() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    MqttWatch watch(rig.broker, QStringLiteral("robot-compass/+/+"), QStringLiteral("viewer"));
    QVERIFY(watch.ready());
    rig.addRobot(QStringLiteral("r2"));
    rig.addRobot(QStringLiteral("r1"));
    auto commander = rig.view(QStringLiteral("teacher"));
    FleetWindow window(*commander);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(tilesShown(window, 2));
    QVERIFY(FleetBrokerRig::rightsKnown(*commander));
    RobotTile *r1 = window.tile(QStringLiteral("r1"));
    QVERIFY(r1);
    QCOMPARE(window.tiles().first(), r1); // by name
    QVERIFY(QTest::qWaitFor([&] { return r1->needle()->bearing().has_value(); }, 5000));
    QCOMPARE(*r1->needle()->bearing(), 90.0);
    QVERIFY2(r1->text().contains(QLatin1String("calibration: good")), qPrintable(r1->text()));
    QVERIFY(r1->text().contains(QLatin1String("drives: local")));
    QVERIFY(r1->text().contains(QLatin1String("10.0 scans/s, 100% read")));
    QVERIFY(r1->stopButton()->isEnabled() && window.stopAllButton()->isEnabled());

    const auto sent = [&](const char *topic) { return watch.payloads(QLatin1String(topic)); };
    const QByteArray by = R"({"by":"teacher-view"})";
    QTest::mouseClick(r1->stopButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/r1/stop") == QList{by}; }, 5000));
    QTest::mouseClick(r1->identifyButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/r1/identify") == QList{by}; }, 5000));

    // Hold: the button follows the hold the broker has.
    QTest::mouseClick(r1->holdButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return r1->holdButton()->isChecked(); }, 5000));
    QCOMPARE(sent("robot-compass/r1/hold"), QList{by});
    QVERIFY(r1->text().contains(QLatin1String("held by teacher-view")));
    QVERIFY(!window.tile(QStringLiteral("r2"))->holdButton()->isChecked());
    // Retained: a view that starts now sees it.
    auto later = rig.view(QStringLiteral("viewer"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            const int i = later->model().indexOf(QStringLiteral("r1"));
            return i >= 0 && later->model().robots().at(i).held;
        },
        5000));
    QTest::mouseClick(r1->holdButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !r1->holdButton()->isChecked(); }, 5000));
    // mosquitto_sub writes the empty message that clears a retained topic as "(null)".
    QCOMPARE(sent("robot-compass/r1/hold"), (QList{by, QByteArray("(null)")}));

    QTest::mouseClick(window.stopAllButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/all/stop").size() == 1; }, 5000));
    // Space is "Stop all" even on a focused tile button, which it does not press.
    r1->holdButton()->setFocus();
    QTest::keyClick(&window, Qt::Key_Space);
    QVERIFY(QTest::qWaitFor([&] { return sent("robot-compass/all/stop").size() == 2; }, 5000));
    QTest::qWait(300);
    QCOMPARE(sent("robot-compass/r1/hold").size(), 2);
    QVERIFY(!r1->holdButton()->isChecked());
}

void TestFleetWindow::viewerHasTheButtonsOff() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    MqttWatch watch(rig.broker, QStringLiteral("robot-compass/#"), QStringLiteral("teacher"));
    QVERIFY(watch.ready());
    rig.addRobot(QStringLiteral("r1"));
    auto commander = rig.view(QStringLiteral("viewer"));
    FleetWindow window(*commander);
    window.show();
    QVERIFY(tilesShown(window, 1));
    QVERIFY(FleetBrokerRig::rightsKnown(*commander));
    RobotTile *r1 = window.tile(QStringLiteral("r1"));
    QVERIFY(QTest::qWaitFor([&] { return !window.stopAllButton()->isEnabled(); }, 5000));
    for (QPushButton *button :
         {window.stopAllButton(), r1->stopButton(), r1->holdButton(), r1->identifyButton()}) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QVERIFY2(button->toolTip().contains(QLatin1String("Not authorized")),
                 qPrintable(button->toolTip()));
    }
    QVERIFY(window.rightsLabel()->isVisibleTo(&window));
    QVERIFY(window.rightsLabel()->text().contains(QLatin1String("Not authorized")));
    QTest::mouseClick(window.stopAllButton(), Qt::LeftButton);
    QTest::keyClick(&window, Qt::Key_Space);
    QVERIFY(!commander->stopAll()); // and refused at once, said in words
    QVERIFY2(commander->lastMessage().contains(QLatin1String("not sent")),
             qPrintable(commander->lastMessage()));
    QTest::qWait(500);
    // Not even the probes reached a reader: the broker dropped every one.
    for (const auto &[topic, payload] : watch.messages())
        QVERIFY2(!topic.endsWith(QLatin1String("/stop")) &&
                     !topic.endsWith(QLatin1String("/hold")) &&
                     !topic.endsWith(QLatin1String("/identify")),
                 qPrintable(topic));
}

void TestFleetWindow::goneRobotIsGreyed() {
    FleetBrokerRig rig;
    QVERIFY(rig.broker.start());
    MqttClient &robot = rig.addRobot(QStringLiteral("r1"));
    auto commander = rig.view(QStringLiteral("viewer"));
    FleetWindow window(*commander);
    window.show();
    QVERIFY(tilesShown(window, 1));
    RobotTile *r1 = window.tile(QStringLiteral("r1"));
    QVERIFY(QTest::qWaitFor([&] { return r1->text().contains(QLatin1String("heard just now")); },
                            5000));
    QWidget *details = r1->findChild<QLabel *>(QStringLiteral("link"))->parentWidget();
    QVERIFY(details->isEnabled());
    robot.finish(QStringLiteral("robot-compass/r1/status"), telemetry_json::offline());
    QVERIFY(QTest::qWaitFor([&] { return !details->isEnabled(); }, 5000));
    QVERIFY2(r1->text().contains(QLatin1String("offline, last heard")), qPrintable(r1->text()));
    // The hold waits for its return.
    QVERIFY(r1->holdButton()->isVisible());
}

void TestFleetWindow::fiftyRobotsScroll() {
    // Without a broker: the model fed directly, as the broker would.
    FleetCommander::Settings s;
    QString error;
    s.broker = *BrokerUrl::parse(QStringLiteral("mqtt://127.0.0.1:1"), &error);
    s.name = QStringLiteral("v");
    FleetCommander commander(s);
    FleetWindow window(commander);
    window.resize(1340, 700);
    window.show();
    for (int i = 0; i < 50; ++i)
        commander.model().handleMessage(
            QStringLiteral("robot-compass/bot-%1/status").arg(i, 2, 10, QLatin1Char('0')),
            R"({"state":"online","link":"Idle"})");
    QCOMPARE(window.tiles().size(), 50);
    QTest::qWait(50);
    // Six to a row on a 1366 pixels wide screen; the rest is reached by scrolling.
    const QRect first = window.tiles().at(0)->geometry();
    QCOMPARE(window.tiles().at(5)->geometry().top(), first.top());
    QVERIFY(window.tiles().at(6)->geometry().top() > first.top());
    QVERIFY(window.scrollArea()->verticalScrollBar()->maximum() > 0);
    QVERIFY(window.tiles().at(0)->findChild<QLabel *>(QStringLiteral("name"))->text() ==
            QLatin1String("bot-00"));
}

// Under a window manager on a 1366x768 screen (wm_test_fleet_window): the window as it opens,
// its frame included, lies on the screen, with six tiles to a row and every button of the
// top rows whole.
void TestFleetWindow::fitsALaptopScreen() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("a real frame on a real screen: wm_test_fleet_window");
    FleetCommander::Settings s;
    QString error;
    s.broker = *BrokerUrl::parse(QStringLiteral("mqtt://127.0.0.1:1"), &error);
    s.name = QStringLiteral("v");
    FleetCommander commander(s);
    FleetWindow window(commander);
    for (int i = 0; i < 50; ++i)
        commander.model().handleMessage(
            QStringLiteral("robot-compass/bot-%1/status").arg(i, 2, 10, QLatin1Char('0')),
            R"j({"state":"online","link":"Connected to /dev/ttyUSB0 (115200 8N1)"})j");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300); // the frame arrives after the window is shown
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY2(screen.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1x%2+%3+%4 on %5x%6")
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(screen.width())
                            .arg(screen.height())));
    if (screen.width() >= 1366) {
        QCOMPARE(window.tiles().at(5)->geometry().top(), window.tiles().at(0)->geometry().top());
        QVERIFY(window.tiles().at(6)->geometry().top() > window.tiles().at(0)->geometry().top());
    }
    const QRect visible = window.scrollArea()->viewport()->rect();
    for (int i = 0; i < 6; ++i) {
        QPushButton *button = window.tiles().at(i)->identifyButton();
        const QRect box(button->mapTo(window.scrollArea()->viewport(), QPoint()), button->size());
        QVERIFY2(visible.contains(box), qPrintable(button->objectName()));
    }
}

QTEST_MAIN(TestFleetWindow)
#include "test_fleet_window.moc"
