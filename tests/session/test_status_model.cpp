/*
 * Checks the texts a StatusModel gives for the link, the scan rate and the last failure, and when
 * it signals a change. Times are passed in as plain millisecond numbers, so nothing waits on a
 * real clock and the results are exact. A run goes from runStarted through scanFinished or
 * exchangeEnded to sample, which turns what was gathered into text, and ends with runEnded. Each
 * test function builds its own model, so no state passes between them.
 */
#include "status_model.h"

#include <QSignalSpy>
#include <QTest>

class TestStatusModel : public QObject {
    Q_OBJECT
private slots:
    void startsIdle();
    void runText_data();
    void runText();
    void eachSampleCountsOnlyItsOwnScans();
    void scansOutsideARunAreNotCounted();
    void failureStaysUntilNextStart();
    void changedOnlyWhenATextChanges();
    void silentRobot_data();
    void silentRobot();
};

void TestStatusModel::startsIdle() {
    StatusModel model;
    QCOMPARE(model.linkText(), QStringLiteral("Idle"));
    QVERIFY(model.runText().isEmpty());
    QVERIFY(model.failureText().isEmpty());
}

void TestStatusModel::runText_data() {
    QTest::addColumn<QString>("scans"); // one letter a scan: r brought a reading, n did not
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<QString>("text");

    QTest::newRow("all read") << "rrrrrrrrrr" << 1000 << "10.0 scans/s, 100% with a reading";
    QTest::newRow("none read") << "nnnn" << 1000 << "4.0 scans/s, 0% with a reading";
    QTest::newRow("some read") << "rrnrrrn" << 500 << "14.0 scans/s, 71% with a reading";
    // The rate uses the time that really passed: 2 scans in 1.05 s are 1.905 a second, where
    // assuming a full second would give 2.0.
    QTest::newRow("slow tick") << "rr" << 1050 << "1.9 scans/s, 100% with a reading";
    QTest::newRow("no scans") << "" << 1000 << "0.0 scans/s";
}

void TestStatusModel::runText() {
    QFETCH(QString, scans);
    QFETCH(int, elapsedMs);
    QFETCH(QString, text);

    StatusModel model;
    // Starting at 5000 shows that time is counted from the start of the run: 10 scans by 6000 must
    // give 10.0 a second, not 10 scans in 6 s.
    model.runStarted(5000);
    for (const QChar scan : scans)
        model.scanFinished(scan == QLatin1Char('r'));
    QVERIFY(model.runText().isEmpty()); // nothing measured until the first sample
    model.sample(5000 + elapsedMs);
    QCOMPARE(model.runText(), text);
    model.runEnded();
    QVERIFY(model.runText().isEmpty());
}

void TestStatusModel::eachSampleCountsOnlyItsOwnScans() {
    StatusModel model;
    model.runStarted(0);
    for (int i = 0; i < 8; ++i)
        model.scanFinished(true);
    model.sample(1000);
    QCOMPARE(model.runText(), QStringLiteral("8.0 scans/s, 100% with a reading"));
    model.scanFinished(false);
    model.scanFinished(true);
    // Counting from the start of the run would give 10 scans in 2 s, 5.0 a second with 90 %. The
    // expected 2.0 and 50 % cover just the two scans since the last sample.
    model.sample(2000);
    QCOMPARE(model.runText(), QStringLiteral("2.0 scans/s, 50% with a reading"));

    // A new run starts its count afresh.
    model.runEnded();
    // The interval must restart too: one scan between 10000 and 11000 is 1.0 a second, but
    // measured from the sample at 2000 it would be 0.1.
    model.runStarted(10000);
    model.scanFinished(false);
    model.sample(11000);
    QCOMPARE(model.runText(), QStringLiteral("1.0 scans/s, 0% with a reading"));
}

void TestStatusModel::scansOutsideARunAreNotCounted() {
    StatusModel model;
    model.scanFinished(true);
    model.sample(1000);
    QVERIFY(model.runText().isEmpty());
    model.runStarted(1000);
    model.runEnded();
    model.scanFinished(true);
    model.sample(2000);
    QVERIFY(model.runText().isEmpty());
}

void TestStatusModel::failureStaysUntilNextStart() {
    StatusModel model;
    // Neither a new link text nor a run starting and ending clears the failure; startPressed does.
    model.setFailure(QStringLiteral("Could not open /dev/ttyS0"));
    model.setLinkStatus(QStringLiteral("Not connected: /dev/ttyS0 did not open"));
    model.runStarted(0);
    model.runEnded();
    model.setLinkStatus(QStringLiteral("Idle"));
    QCOMPARE(model.failureText(), QStringLiteral("Could not open /dev/ttyS0"));
    QCOMPARE(model.linkText(), QStringLiteral("Idle"));

    model.startPressed();
    QVERIFY(model.failureText().isEmpty());
}

void TestStatusModel::changedOnlyWhenATextChanges() {
    StatusModel model;
    QSignalSpy changed(&model, &StatusModel::changed);
    model.setLinkStatus(QStringLiteral("Idle"));
    model.startPressed(); // no failure to clear
    QCOMPARE(changed.count(), 0);
    model.setLinkStatus(QStringLiteral("Greeting the robot…"));
    QCOMPARE(changed.count(), 1);
    model.setFailure(QStringLiteral("lost"));
    QCOMPARE(changed.count(), 2);
    // Starting a run and finishing a scan alter no text yet; the rate appears with the sample,
    // which brings the third signal.
    model.runStarted(0);
    model.scanFinished(true);
    QCOMPARE(changed.count(), 2);
    model.sample(1000);
    QCOMPARE(changed.count(), 3);
}

void TestStatusModel::silentRobot_data() {
    // One letter an exchange, 100 ms apart from 0 on: a answered, t timed out.
    QTest::addColumn<QString>("exchanges");
    QTest::addColumn<int>("sampleMs");
    QTest::addColumn<QString>("connectedTo");
    // Whole seconds are shown and the rest is dropped: in the row silent since 0.7 s the first
    // timeout comes at 1200 ms, so the silence runs from 700 to the sample at 3300, which is 2.6
    // s, and the text says 2 s.
    QTest::addColumn<QString>("link");

    const QString to = QStringLiteral("Connected to /dev/ttyS0 (115200 8N1)");
    const QString answered = to + QStringLiteral(": robot answered \"ok\"");
    QTest::newRow("answering") << "aaaaaaaaaa" << 1000 << to << answered;
    QTest::newRow("silent from the start")
        << "tttt" << 2000 << to << to + QStringLiteral(": no answer for 2 s");
    // The silence begins when the first unanswered command went out, 0.5 s before it timed out.
    QTest::newRow("silent since 0.7 s")
        << "aaaaaaaaaaaattt" << 3300 << to << to + QStringLiteral(": no answer for 2 s");
    // The timeout comes at 700 ms, so the silence began at 200 and has lasted 0.9 s by the sample,
    // too short to be shown.
    QTest::newRow("under a second") << "aaaaaaat" << 1100 << to << answered;
    QTest::newRow("answering again") << "ttttttta" << 3000 << to << answered;
    QTest::newRow("link not open") << "tttt" << 3000 << QString() << answered;
}

void TestStatusModel::silentRobot() {
    QFETCH(QString, exchanges);
    QFETCH(int, sampleMs);
    QFETCH(QString, connectedTo);
    QFETCH(QString, link);

    StatusModel model;
    model.setLinkStatus(QStringLiteral("Connected to /dev/ttyS0 (115200 8N1): robot answered "
                                       "\"ok\""));
    model.runStarted(0);
    for (int i = 0; i < exchanges.size(); ++i)
        model.exchangeEnded(exchanges.at(i) == QLatin1Char('a'), 100 * i);
    model.sample(sampleMs, connectedTo);
    QCOMPARE(model.linkText(), link);

    // A new state of the link, or the run's end, takes the silence's place.
    model.setLinkStatus(QStringLiteral("Waiting for /dev/ttyS0 to come back…"));
    QCOMPARE(model.linkText(), QStringLiteral("Waiting for /dev/ttyS0 to come back…"));
    // Brings the silence up again where the link is open, 5 s past a fresh timeout, so that
    // runEnded has one to remove.
    model.exchangeEnded(false, sampleMs);
    model.sample(sampleMs + 5000, connectedTo);
    model.runEnded();
    QCOMPARE(model.linkText(), QStringLiteral("Waiting for /dev/ttyS0 to come back…"));
}

QTEST_GUILESS_MAIN(TestStatusModel)
#include "test_status_model.moc"
