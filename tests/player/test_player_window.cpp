// The Player window: its controls named and explained, its keys, the seek bar and the speed,
// and where it says the recording is.
#include "player_window.h"
#include "recording_maker.h"
#include "recording_player.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestPlayerWindow : public QObject {
    Q_OBJECT
private slots:
    void controlsKeysAndPosition();
};

void TestPlayerWindow::controlsKeysAndPosition() {
    RecordingMaker maker;
    maker.run(20, 50);
    maker.run(10, 50, 36, 60);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("two.csv"));
    QVERIFY(maker.save(path));
    RecordingPlayer player;
    QString error;
    QVERIFY2(player.open(path, QString(), &error), qPrintable(error));
    PlayerWindow window(player);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (!qobject_cast<QAbstractButton *>(w) && !qobject_cast<QScrollBar *>(w))
            continue;
        QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        QVERIFY2(!w->toolTip().isEmpty(), qPrintable(w->objectName()));
    }
    QCOMPARE(window.LabelPosition->text(), QStringLiteral("0.0 s of 33.0 s (run 1 of 2)"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Player: two.csv"));

    // K plays and pauses; "." steps one reading.
    QTest::keyClick(&window, Qt::Key_K);
    QVERIFY(player.playing());
    QCOMPARE(window.ButtonPlay->text(), QStringLiteral("Pause"));
    QTest::keyClick(&window, Qt::Key_K);
    QVERIFY(!player.playing());
    const std::size_t row = player.nextRow();
    QTest::keyClick(&window, Qt::Key_Period);
    QCOMPARE(player.nextRow(), row + 1);

    // The speed bar steps through 0.25x .. 16x, and + and - move it.
    QCOMPARE(player.speed(), 1.0);
    QTest::keyClick(&window, Qt::Key_Plus);
    QCOMPARE(player.speed(), 2.0);
    window.HScrollSpeed->setValue(window.HScrollSpeed->maximum());
    QCOMPARE(player.speed(), 16.0);
    QCOMPARE(window.LabelSpeed->text(), QStringLiteral("16×"));
    window.HScrollSpeed->setValue(0);
    QCOMPARE(player.speed(), 0.25);

    // The operator's move of the seek bar seeks; the bar follows the player.
    window.HScrollSeek->setSliderPosition(25000);
    window.HScrollSeek->triggerAction(QAbstractSlider::SliderMove);
    QCOMPARE(player.position(), 25.0);
    QCOMPARE(window.LabelPosition->text(), QStringLiteral("25.0 s of 33.0 s (run 2 of 2, 60.0 s after run 1)"));
    player.seek(3);
    QCOMPARE(window.HScrollSeek->value(), 3000);

    QSignalSpy closing(&window, &PlayerWindow::closeRequested);
    QTest::keyClick(&window, Qt::Key_W, Qt::ControlModifier);
    QCOMPARE(closing.count(), 1);
}

QTEST_MAIN(TestPlayerWindow)
#include "test_player_window.moc"
