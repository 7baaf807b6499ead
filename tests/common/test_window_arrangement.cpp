#include "window_arrangement.h"

#include <QTest>

using arrange::AddedWindow;
using arrange::Arrangement;
using arrange::Desk;

Q_DECLARE_METATYPE(std::vector<AddedWindow>)

namespace {

// The program's windows as openbox frames them at 96 DPI: the main window with its status
// line, the compass window, the Steering and Calibration windows at their own sizes.
const QSize kMain(706, 178);
const QSize kCompass(400, 400);
const AddedWindow kSteering{QSize(647, 425), QSize(420, 330), std::nullopt};
const AddedWindow kCalibration{QSize(551, 670), QSize(200, 160), std::nullopt};

QString text(const QRect &r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString text(const Arrangement &a) {
    QString out = QStringLiteral("main ") + text(a.main);
    if (a.compass)
        out += QStringLiteral(", compass ") + text(*a.compass);
    for (const QRect &r : a.added)
        out += QStringLiteral(", added ") + text(r);
    return out;
}

// The main window centred, as a window manager puts a new window.
QRect centred(const QRect &screen) {
    return QRect(screen.center() - QPoint(kMain.width() / 2, kMain.height() / 2), kMain);
}

} // namespace

// A table of screens and windows: whatever the screen, every window lies on it, none covers
// another, and the compass window sits at the main window's bottom-left.
class TestWindowArrangement : public QObject {
    Q_OBJECT
private slots:
    void everyWindowSeparateAndOnScreen_data();
    void everyWindowSeparateAndOnScreen();
    void windowsThatFitStay_data();
    void windowsThatFitStay();
    void tooSmallScreenSharesWithoutCoveringMain();
    void freeRectsAreTheRoomLeft();
};

void TestWindowArrangement::everyWindowSeparateAndOnScreen_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("main");
    QTest::addColumn<std::vector<AddedWindow>>("added");
    QTest::addColumn<bool>("mainMayMove");  // false: it must stay where it is
    QTest::addColumn<bool>("addedShrinks"); // true: an added window is allowed to be smaller
    // true: an added window may cover the compass window or another added one (never the
    // main window): more windows than the screen has room for.
    QTest::addColumn<bool>("crowded");

    struct Screen {
        const char *name;
        QRect rect;
    };
    const Screen screens[] = {
        {"1280x720", QRect(0, 0, 1280, 720)},
        {"1366x768", QRect(0, 0, 1366, 768)},
        {"1920x1080", QRect(0, 0, 1920, 1080)},
        {"2732x1536 at scale 2", QRect(0, 0, 1366, 768)},
        {"1366x768 with a top panel", QRect(0, 28, 1366, 740)},
        {"second screen right of 1920", QRect(1920, 0, 1366, 768)},
    };
    for (const Screen &s : screens) {
        const QRect main = centred(s.rect);
        const bool bigScreen = s.rect.height() >= 1000;
        const auto row = [&](const char *what, const std::vector<AddedWindow> &added, bool mayMove,
                             bool shrinks, bool crowded = false) {
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(s.name, what)))
                << s.rect << main << added << mayMove << shrinks << crowded;
        };
        row("compass only", {}, !bigScreen, false);
        row("steering", {kSteering}, true, false);
        row("calibration", {kCalibration}, true, false);
        row("both", {kSteering, kCalibration}, true, !bigScreen);
        row("three more",
            {kSteering, kCalibration, AddedWindow{QSize(500, 300), QSize(300, 200), std::nullopt}},
            true, true, !bigScreen);
    }
    // The main window dragged half off the screen: back onto it.
    QTest::newRow("main half off the bottom right")
        << QRect(0, 0, 1366, 768) << QRect(QPoint(1000, 700), kMain) << std::vector<AddedWindow>{}
        << true << false << false;
}

void TestWindowArrangement::everyWindowSeparateAndOnScreen() {
    QFETCH(QRect, screen);
    QFETCH(QRect, main);
    QFETCH(std::vector<AddedWindow>, added);
    QFETCH(bool, mainMayMove);
    QFETCH(bool, addedShrinks);
    QFETCH(bool, crowded);

    const Arrangement a = arrange::arrange(Desk{screen, main, kCompass, added});
    const QString where = text(a);
    QVERIFY2(a.compass.has_value(), qPrintable(where));
    QCOMPARE(a.main.size(), kMain);
    QCOMPARE(a.compass->size(), kCompass);
    QCOMPARE(a.compass->topLeft(), a.main.bottomLeft() + QPoint(0, 1));
    if (!mainMayMove)
        QCOMPARE(a.main, main);
    QCOMPARE(a.added.size(), added.size());

    std::vector<QRect> all = {a.main, *a.compass};
    all.insert(all.end(), a.added.begin(), a.added.end());
    for (std::size_t i = 0; i < all.size(); ++i) {
        QVERIFY2(screen.contains(all[i]), qPrintable(where));
        for (std::size_t j = i + 1; j < all.size(); ++j) {
            if (!crowded || i == 0)
                QVERIFY2(!all[i].intersects(all[j]), qPrintable(where));
        }
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        const QSize size = a.added[i].size();
        if (addedShrinks) {
            QVERIFY2(size.width() >= added[i].minimum.width() &&
                         size.height() >= added[i].minimum.height(),
                     qPrintable(where));
        } else {
            QVERIFY2(size == added[i].size, qPrintable(where));
        }
    }
}

void TestWindowArrangement::windowsThatFitStay_data() {
    QTest::addColumn<QRect>("main");
    QTest::addColumn<QRect>("steering");
    QTest::addColumn<QPoint>("mainAt");

    const QRect screen(0, 0, 1920, 1080);
    // Room below the main window and beside the compass window: nothing moves.
    QTest::newRow("all fit") << QRect(QPoint(100, 50), kMain)
                             << QRect(QPoint(900, 300), kSteering.size) << QPoint(100, 50);
    // The Steering window where the compass window goes: it moves, the main window does not.
    QTest::newRow("steering where the compass goes")
        << QRect(QPoint(100, 50), kMain) << QRect(QPoint(150, 300), kSteering.size)
        << QPoint(100, 50);
    // The main window too low for the compass window: it moves up, just enough.
    QTest::newRow("main too low") << QRect(QPoint(100, 700), kMain)
                                  << QRect(QPoint(1200, 50), kSteering.size)
                                  << QPoint(100, 1080 - 578);
}

void TestWindowArrangement::windowsThatFitStay() {
    QFETCH(QRect, main);
    QFETCH(QRect, steering);
    QFETCH(QPoint, mainAt);
    const QRect screen(0, 0, 1920, 1080);
    AddedWindow kept = kSteering;
    kept.current = steering;
    const Arrangement a = arrange::arrange(Desk{screen, main, kCompass, {kept}});
    QCOMPARE(a.main.topLeft(), mainAt);
    const QRect compass = *a.compass;
    if (!steering.intersects(compass) && !steering.intersects(a.main))
        QCOMPARE(a.added.at(0), steering);
    else
        QVERIFY2(!a.added.at(0).intersects(compass) && screen.contains(a.added.at(0)),
                 qPrintable(text(a)));
}

void TestWindowArrangement::tooSmallScreenSharesWithoutCoveringMain() {
    // 800 x 480: the compass window cannot go below the main window: side by side; an added
    // window that fits nowhere covers the compass window rather than the main one.
    const QRect screen(0, 0, 800, 480);
    const Arrangement a =
        arrange::arrange(Desk{screen, QRect(QPoint(40, 200), kMain), kCompass, {kSteering}});
    const QString where = text(a);
    QCOMPARE(a.main.topLeft(), screen.topLeft());
    QVERIFY2(screen.contains(*a.compass), qPrintable(where));
    QVERIFY2(screen.contains(a.added.at(0)), qPrintable(where));
    QVERIFY2(!a.added.at(0).intersects(a.main), qPrintable(where));
}

void TestWindowArrangement::freeRectsAreTheRoomLeft() {
    const QRect area(0, 0, 100, 100);
    const std::vector<QRect> free = arrange::freeRects(area, {QRect(0, 0, 50, 20)});
    // Right of it, full height; below it, full width.
    QCOMPARE(free.size(), std::size_t(2));
    QVERIFY(std::find(free.begin(), free.end(), QRect(50, 0, 50, 100)) != free.end());
    QVERIFY(std::find(free.begin(), free.end(), QRect(0, 20, 100, 80)) != free.end());
    QVERIFY(arrange::freeRects(area, {area}).empty());
}

QTEST_APPLESS_MAIN(TestWindowArrangement)
#include "test_window_arrangement.moc"
