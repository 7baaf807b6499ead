#include "reliability_support.h"

#include <QElapsedTimer>

namespace {

constexpr int kSoakMs = 30000;

} // namespace

// A robot that never answers while the scan timer asks for a scan every millisecond.
class TestSilentSoak : public QObject {
    Q_OBJECT
private slots:
    void silentRobotAtRateOne();
};

void TestSilentSoak::silentRobotAtRateOne() {
    ConsoleRig rig(QByteArray{});
    rig.peer.setResponder([](const QByteArray &) { return QByteArray(); });
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("1"));
    rig.start();
    QCOMPARE(form.runState(), RunControl::State::Running);

    // Sampled from its own timer, which fires inside every wait.
    int deepest = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, &form,
            [&] { deepest = std::max(deepest, form.exchange().waitDepth()); });
    sampler.start(3);

    PaintCounter formPaints(&form);
    PaintCounter surfacePaints(form.compass()->surface);
    QTimer repaint;
    connect(&repaint, &QTimer::timeout, &form, [&] {
        form.update();
        form.compass()->surface->update();
    });
    repaint.start(200);

    const int atStart = rig.peer.commands().size();
    const double cpuBefore = cpuSeconds();
    runEvents(kSoakMs);
    const double cpu = cpuSeconds() - cpuBefore;
    sampler.stop();
    repaint.stop();

    QCOMPARE(deepest, 1);
    QVERIFY2(cpu < 0.25 * kSoakMs / 1000.0, qPrintable(QStringLiteral("%1 s of CPU").arg(cpu)));
    QVERIFY(formPaints.count > 0);
    QVERIFY(surfacePaints.count > 0);
    QVERIFY(!form.store().haveReading);

    // Scans did not nest or pile up: the two sensor commands strictly alternate.
    const QList<QByteArray> scans = rig.commandsSince(atStart);
    QVERIFY(scans.size() >= 2);
    for (int i = 0; i < scans.size(); ++i)
        QCOMPARE(scans.at(i), QByteArray(i % 2 ? "[iC0?6]" : "[iC0=2]"));

    // "Stop" still works: each closing command waits out its time, then the port closes.
    QTest::mouseClick(form.QuitButton, Qt::LeftButton);
    const int atStop = rig.peer.commands().size();
    QVERIFY(waitUntil([&] { return form.runState() == RunControl::State::Idle; }));
    const QList<QByteArray> closing = rig.commandsSince(atStop);
    QVERIFY(closing.size() >= 3);
    QCOMPARE(closing.mid(closing.size() - 3), QList<QByteArray>({"s", ".rT=3", ".r+=2"}));
    QVERIFY(rig.peer.waitForHangUps(1));
    QVERIFY(form.StartButton->isEnabled());
}

QTEST_MAIN(TestSilentSoak)
#include "test_silent_soak.moc"
