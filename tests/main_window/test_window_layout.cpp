#include "calibration_window.h"
#include "console_rig.h"
#include "plot_canvas.h"
#include "plot_link.h"
#include "plot_window.h"
#include "steering_link.h"
#include "steering_window.h"
#include "window_arranger.h"

#include "status_line.h"
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

// The windows of a run on a laptop's screen (run under a window manager at 1280 x 720,
// 1366 x 768, 1920 x 1080 and 2732 x 1536 at scale 2; offscreen at 1366 x 768): after
// "Start", with the Steering or the Calibration window or both open, no window covers the
// main window, none another, all lie on the screen, and the compass window sits at the main
// window's bottom-left. "Arrange windows" puts back a window dragged over the drive pad.
class TestWindowLayout : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsOfARunApart_data();
    void windowsOfARunApart();
    void compassPlaceKeptWhereItFits();
    void arrangeWindowsPutsThemBack();
    void statusLineMenuHoldsTheDeskActions();
};

namespace {

QString text(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// A window manager frames a window some time after it is shown, and may move it then.
bool settle(QWidget *window) {
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QTest::qWait(150);
    return true;
}

// Empty when the open windows lie apart on the screen, with the compass window at the main
// window's bottom-left; otherwise what is wrong, and where each window is. coverCompass: an
// added window may cover the compass window (the arrangement's last resort on a screen with
// no room for it elsewhere).
QString misplaced(Form1 &form, bool coverCompass = false) {
    const QRect available = form.screen()->availableGeometry();
    struct Window {
        QString name;
        QRect frame;
    };
    QList<Window> windows = {{QStringLiteral("main"), form.frameGeometry()},
                             {QStringLiteral("compass"), form.compass()->frameGeometry()}};
    if (form.steering().window() && form.steering().window()->isVisible())
        windows.append({QStringLiteral("steering"), form.steering().window()->frameGeometry()});
    if (QWidget *calibration = form.calibrationWindow().window();
        calibration && calibration->isVisible()) {
        windows.append({QStringLiteral("calibration"), calibration->frameGeometry()});
        // It scrolls, but cut across to less than three quarters, its figures and plots are
        // slivers.
        const auto *area = calibration->findChild<QScrollArea *>();
        const QScrollBar *across = area ? area->horizontalScrollBar() : nullptr;
        if (across && across->isVisible() && across->maximum() > area->viewport()->width() / 3)
            return QStringLiteral("calibration window cut across: %1 of %2 shown")
                .arg(area->viewport()->width())
                .arg(area->viewport()->width() + across->maximum());
    }
    if (PlotWindow *plot = form.plot().window(); plot && plot->isVisible()) {
        windows.append({QStringLiteral("plot"), plot->frameGeometry()});
        // Its controls are placed by hand: squeezed below its smallest, the plot is cut off.
        const QSize canvas = plot->canvas()->size(), smallest = plot->canvas()->minimumSize();
        if (canvas.width() < smallest.width() || canvas.height() < smallest.height() ||
            !plot->rect().contains(plot->canvas()->geometry()))
            return QStringLiteral("plot window too small for its plot: %1x%2, at least %3x%4")
                .arg(canvas.width())
                .arg(canvas.height())
                .arg(smallest.width())
                .arg(smallest.height());
    }
    QString where = QStringLiteral(" (screen %1").arg(text(available));
    for (const Window &w : windows)
        where += QStringLiteral(", %1 %2").arg(w.name, text(w.frame));
    where += QLatin1Char(')');

    for (int i = 0; i < windows.size(); ++i) {
        if (!available.contains(windows[i].frame))
            return windows[i].name + QStringLiteral(" off the screen") + where;
        for (int j = i + 1; j < windows.size(); ++j) {
            if (coverCompass && i == 1)
                continue;
            if (windows[i].frame.intersects(windows[j].frame))
                return windows[i].name + QStringLiteral(" and ") + windows[j].name +
                       QStringLiteral(" overlap") + where;
        }
    }
    if (windows[1].frame.topLeft() != windows[0].frame.bottomLeft() + QPoint(0, 1))
        return QStringLiteral("compass not at the main window's bottom-left") + where;
    return QString();
}

} // namespace

void TestWindowLayout::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    // The promise holds from a laptop's screen up: a smaller one here is a wrong set-up.
    QVERIFY2(screen.width() >= 1280 && screen.height() >= 720,
             qPrintable(QStringLiteral("screen %1x%2").arg(screen.width()).arg(screen.height())));
}

void TestWindowLayout::windowsOfARunApart_data() {
    QTest::addColumn<bool>("steering");
    QTest::addColumn<bool>("calibration");
    QTest::addColumn<bool>("plot");
    QTest::newRow("compass only") << false << false << false;
    QTest::newRow("steering") << true << false << false;
    QTest::newRow("calibration") << false << true << false;
    QTest::newRow("steering and calibration") << true << true << false;
    QTest::newRow("steering and plot") << true << false << true;
}

void TestWindowLayout::windowsOfARunApart() {
    QFETCH(bool, steering);
    QFETCH(bool, calibration);
    QFETCH(bool, plot);
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(settle(&form));
    QVERIFY(rig.startScanning(QStringLiteral("100")));
    QVERIFY(settle(form.compass()));
    QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form).isEmpty(), qPrintable(misplaced(form)), 3000);
    if (steering) {
        form.steering().showWindow();
        QVERIFY(settle(form.steering().window()));
        QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form).isEmpty(), qPrintable(misplaced(form)), 3000);
    }
    // Where the screen has no room for the Calibration window at its smallest beside the main
    // window and the Steering window, it may cover the compass window, but never be squeezed.
    bool cover = false;
    if (calibration) {
        form.calibrationWindow().showWindow();
        QWidget *window = form.calibrationWindow().window();
        QVERIFY(settle(window));
        const int room = form.screen()->availableGeometry().width() - form.frameGeometry().width() -
                         (steering ? form.steering().window()->frameGeometry().width() : 0);
        cover = steering && room < window->minimumSizeHint().width();
        QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form, cover).isEmpty(),
                                  qPrintable(misplaced(form, cover)), 3000);
    }
    // Below a laptop's 768 pixels the Plot window at its smallest has no room beside the
    // Steering window: it may cover the compass window, but never be cut short.
    cover = cover || (plot && form.screen()->availableGeometry().height() < 768);
    if (plot) {
        form.plot().showWindow();
        QVERIFY(settle(form.plot().window()));
        QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form, cover).isEmpty(),
                                  qPrintable(misplaced(form, cover)), 3000);
    }
    // A click on "Go" raises the main window: with nothing under it, it hides nothing.
    QTest::mouseClick(form.ButtonGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form, cover).isEmpty(), qPrintable(misplaced(form, cover)),
                              3000);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestWindowLayout::compassPlaceKeptWhereItFits() {
    // Room below the main window: it stays where it was put, the compass window below it.
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(settle(&form)); // framed: a move places the frame
    const QRect available = form.screen()->availableGeometry();
    form.move(available.topLeft() + QPoint(30, 10));
    QTRY_COMPARE(form.frameGeometry().topLeft(), available.topLeft() + QPoint(30, 10));
    const QPoint mainAt = form.frameGeometry().topLeft();
    QVERIFY(rig.startScanning(QStringLiteral("100")));
    QVERIFY(settle(form.compass()));
    QCOMPARE(form.frameGeometry().topLeft(), mainAt);
    QTRY_VERIFY2_WITH_TIMEOUT(misplaced(form).isEmpty(), qPrintable(misplaced(form)), 3000);
    QVERIFY(rig.stopAndWaitIdle());
}

void TestWindowLayout::arrangeWindowsPutsThemBack() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QVERIFY(settle(&form));
    QVERIFY(rig.startScanning(QStringLiteral("100")));
    form.steering().showWindow();
    QWidget *steering = form.steering().window();
    QVERIFY(settle(steering));
    // Dragged over the drive pad.
    steering->move(form.ButtonStop->mapToGlobal(QPoint(0, 0)));
    QTRY_VERIFY(steering->frameGeometry().intersects(form.frameGeometry()));

    const auto *action = form.findChild<QAction *>(QStringLiteral("ActionArrangeWindows"));
    QVERIFY(action);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    // The key works from the Steering window too.
    steering->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(steering));
    QTest::keyClick(steering, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY2(misplaced(form).isEmpty(), qPrintable(misplaced(form)));
    QVERIFY(form.windows().windows().contains(steering));
    QVERIFY(rig.stopAndWaitIdle());
}

// "Menu" at the right of the status line: reachable, named, and holding the actions on the
// windows (and, with settings, "Remember settings", added by the settings' owner).
void TestWindowLayout::statusLineMenuHoldsTheDeskActions() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    QToolButton *menu = form.deskMenu();
    QVERIFY(menu);
    QCOMPARE(menu->accessibleName(), QStringLiteral("Menu"));
    QVERIFY(!menu->toolTip().isEmpty());
    QVERIFY(form.statusLine()->isAncestorOf(menu));
    QVERIFY(menu->isVisibleTo(&form));
    QStringList texts;
    for (const QAction *action : menu->menu()->actions()) {
        texts << action->text();
        QVERIFY2(!action->toolTip().isEmpty(), qPrintable(action->text()));
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("Arrange windows"), QStringLiteral("Ports…"),
                                 QStringLiteral("Save picture with readouts…")}));
    // Within the main window, covering none of the status line's texts.
    const QRect at(menu->mapTo(&form, QPoint(0, 0)), menu->size());
    QVERIFY(form.rect().contains(at));
}

QTEST_MAIN(TestWindowLayout)
#include "test_window_layout.moc"
