#include "e2e_rig.h"

#include <QApplication>

namespace {
QString joined(const QList<int> &values) {
    QStringList texts;
    for (const int v : values)
        texts.append(QString::number(v));
    return texts.join(QLatin1Char(' '));
}
} // namespace

// Driving the simulated robot from the drive pad and watching the compass follow it.
class TestE2eDrive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void leftFillsArcAndStopHoldsBearing();
};

void TestE2eDrive::initTestCase() {
    QLocale::setDefault(QLocale::c());
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestE2eDrive::leftFillsArcAndStopHoldsBearing() {
    E2eRig rig;
    QVERIFY(rig.launch({"--heading", "0", "--seed", "7"}));
    Form1 &form = *rig.form;
    // The simulator's hard-iron offset is (40, -25): with it removed the bearing is the
    // robot's heading.
    form.compass()->TextAtx->setText(QStringLiteral("-40"));
    form.compass()->TextAty->setText(QStringLiteral("25"));
    rig.start();
    QVERIFY(form.com1status->isChecked());
    QVERIFY(form.ButtonLeft->isEnabled());

    const ReadingStore &store = rig.store();
    QVERIFY(waitUntil([&] { return readingsRecorded(store) >= 3; }, 3000));
    QVERIFY(store.haveReading);
    QCOMPARE(store.devHeading, 0.0f);
    QVERIFY(angleBetween(store.vecAngle, 0) < 1.5);
    QVERIFY(filledDegrees(store) <= 2);

    // "Left" turns anticlockwise; the history widens with every half second of turning.
    QTest::mouseClick(form.ButtonLeft, Qt::LeftButton);
    QList<int> filled{filledDegrees(store)};
    for (int i = 0; i < 5; ++i) {
        runEvents(500);
        filled.append(filledDegrees(store));
        QVERIFY2(filled.last() > filled[filled.size() - 2],
                 qPrintable(QStringLiteral("filled degrees over time: %1").arg(joined(filled))));
    }
    QVERIFY(form.runState() == RunControl::State::Running);

    // One arc from the current bearing clockwise back to the start at 0, as wide as the
    // turn the robot reports, with no more than a small gap anywhere in it.
    const HistoryArc arc = historyArc(store.dotCount);
    const double turned = 360.0 - store.devHeading;
    QVERIFY2(turned > 20 && turned < 300, qPrintable(QString::number(store.devHeading)));
    QVERIFY2(std::abs(arc.length - (turned + 1)) <= 3,
             qPrintable(QStringLiteral("arc %1 degrees, turned %2").arg(arc.length).arg(turned)));
    QVERIFY2(
        angleBetween(arc.first, store.vecAngle) <= 2,
        qPrintable(QStringLiteral("arc from %1, bearing %2").arg(arc.first).arg(store.vecAngle)));
    QVERIFY(angleBetween((arc.first + arc.length - 1) % 360, 0) <= 1);
    QVERIFY2(arc.widestInnerGap <= 3, qPrintable(QString::number(arc.widestInnerGap)));
    QVERIFY(filledDegrees(store) >= arc.length * 8 / 10);
    QVERIFY(bluePixels(form.compass()->picture()) > 0);

    // The drive pad's "Stop": the heading stays where it is, the bearing within noise.
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    const int atStop = readingsRecorded(store);
    QVERIFY(waitUntil([&] { return readingsRecorded(store) >= atStop + 2; }, 2000));
    const float heading = store.devHeading;
    const float bearing = store.vecAngle;
    const int filledAtStop = filledDegrees(store);
    const int settled = readingsRecorded(store);
    QVERIFY(waitUntil([&] { return readingsRecorded(store) >= settled + 15; }, 3000));
    QCOMPARE(store.devHeading, heading);
    QVERIFY2(angleBetween(store.vecAngle, bearing) < 1.5,
             qPrintable(QStringLiteral("%1 then %2").arg(bearing).arg(store.vecAngle)));
    QVERIFY(filledDegrees(store) - filledAtStop <= 2);

    QVERIFY(rig.stopAndWaitIdle(3000));
    QVERIFY2(rig.idleMismatch().isEmpty(), qPrintable(rig.idleMismatch()));
    QVERIFY(rig.sim.finish());
    const QList<QByteArray> commands = rig.sim.commands();
    QVERIFY(commands.contains("[=-4,4]"));
    QCOMPARE(commands.count("[s]"), 2); // the drive pad's and the closing sequence's
}

QTEST_MAIN(TestE2eDrive)
#include "test_e2e_drive.moc"
