/*
 * Checks that replies are still assembled into readings when the line delays them, splits them,
 * surrounds them with noise or floods the program. In repliesAssemble() the responder returns
 * nothing itself; it hands the robot's reply to the Shaper of the current row, which sends it
 * through the peer later. The other tests send high bytes inside a frame, pour in data that never
 * opens one, or run against a noisy simulator. The peer's timers and the form need a turning event
 * loop, so the tests wait with waitUntil() or runEvents() and do not block.
 */
#include "e2e_rig.h"
#include "reliability_support.h"

#include <QElapsedTimer>
#include <functional>

namespace {

// How the robot's replies travel on a bad line.
using Shaper = std::function<void(PtyPeer &peer, const QByteArray &reply)>;

void sendWhole(PtyPeer &peer, const QByteArray &reply) {
    peer.send(reply);
}

void sendByteByByte(PtyPeer &peer, const QByteArray &reply) {
    for (int i = 0; i < reply.size(); ++i) {
        // The byte is copied into the lambda because the reply may be gone when the timer fires.
        // Byte i leaves after 2 * i ms, so ten bytes take 18 ms. With the peer as context, timers
        // still pending are dropped if it is destroyed.
        const QByteArray byte = reply.mid(i, 1);
        QTimer::singleShot(2 * i, &peer, [&peer, byte] { peer.send(byte); });
    }
}

Shaper wrappedIn(QByteArray before, QByteArray after) {
    // Both texts are captured by value, since the returned Shaper is stored in a test row and
    // outlives this call.
    return [before, after](PtyPeer &peer, const QByteArray &reply) {
        peer.send(before + reply + after);
    };
}

// Every byte from 0x80 to 0xFF.
QByteArray highBytes() {
    QByteArray bytes;
    // The counter is an int: an 8-bit one could never exceed 0xFF, and the loop would not end.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(static_cast<char>(b));
    return bytes;
}

} // namespace

// Needed before a Shaper can be a column of test data, and it has to stand outside any namespace.
Q_DECLARE_METATYPE(Shaper)

class TestHostileLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void repliesAssemble_data();
    void repliesAssemble();
    void highBytesReachTheConsole();
    void floodWithoutFrameStart();
    void runAgainstNoisyPacedSimulator();
};

void TestHostileLine::initTestCase() {
    QVERIFY(PtyPeer().isValid());
}

void TestHostileLine::repliesAssemble_data() {
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<Shaper>("shaper");

    // None of the noise in these rows contains '<' or '>', so it cannot open or close a frame, and
    // the robot's reply must come through unchanged.
    QTest::newRow("slow") << 300 << Shaper(sendWhole);
    QTest::newRow("single bytes") << 0 << Shaper(sendByteByByte);
    QTest::newRow("garbage between frames") << 0 << wrappedIn("\r\n#*\x01 junk", "zz\r\n\x7f\x00 ");
    QTest::newRow("high bytes between frames") << 0 << wrappedIn(highBytes(), highBytes());
    QTest::newRow("slow, split, in noise")
        << 200 << Shaper([](PtyPeer &peer, const QByteArray &reply) {
               sendByteByByte(peer, "\xfe noise\r\n" + reply + "\x80\x81");
           });
}

void TestHostileLine::repliesAssemble() {
    QFETCH(int, delayMs);
    QFETCH(Shaper, shaper);

    ConsoleRig rig;
    rig.peer.setResponder([&](const QByteArray &body) -> QByteArray {
        const QByteArray reply = body == "t" ? QByteArray("<ok>") : ConsoleRig::robotReply(body);
        // The shaper and the reply are copied, as this lambda runs after the responder has
        // returned.
        QTimer::singleShot(delayMs, &rig.peer, [&rig, shaper, reply] { shaper(rig.peer, reply); });
        return {};
    });
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QCOMPARE(rig.peer.commands().mid(0, 3), QList<QByteArray>({"t", ".rT=3", ".r+=5"}));

    // Several scans in a row each yield the robot's reading.
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) >= 3; }, 10000));
    // Readings are counted by whole degree, and each must fall into slot 27, to which the angle
    // shown below as 026.5 rounds. A damaged reply that was still accepted would probably land in
    // another slot and break the equality.
    QCOMPARE(form.store().dotCount[27], readingsRecorded(form.store()));
    QCOMPARE(form.store().devHeading, 30.0f);
    QCOMPARE(form.compass()->TextAngle->text(), QStringLiteral("026.5"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestHostileLine::highBytesReachTheConsole() {
    ConsoleRig rig;
    rig.peer.setResponder([](const QByteArray &body) -> QByteArray {
        return body == "t" ? QByteArray("<ok>") : "<" + highBytes() + ">";
    });
    Form1 &form = *rig.form;
    form.TextRate->clear();
    rig.start();
    form.TextCmdDebug->setText(QStringLiteral("x"));
    QTest::mouseClick(form.CommandCmdGo, Qt::LeftButton);
    QVERIFY(rig.waitOperatorCommands());
    QVERIFY(form.CheckCmdOk->isChecked());
    // Latin-1 maps each byte to the character of the same number, so all 128 bytes must show up in
    // order, with none dropped or merged as UTF-8 would do.
    QCOMPARE(form.TextRespDebug->text(), QString::fromLatin1(highBytes()));
}

void TestHostileLine::floodWithoutFrameStart() {
    ConsoleRig rig;
    Form1 &form = *rig.form;
    form.TextRate->setText(QStringLiteral("20"));
    rig.start();
    QVERIFY(waitUntil([&] { return form.store().haveReading; }));

    // Megabytes of characters that never open a frame, as fast as the line takes them.
    const QByteArray chunk = QByteArray(32 * 1024, 'x') + highBytes();
    // A chunk is 32768 + 128 = 32896 bytes, so a hundred of them make about 3.3 MB. Sending them
    // from a timer leaves the event loop free for the form and the sampler in between.
    int chunksLeft = 100;
    QTimer flood;
    connect(&flood, &QTimer::timeout, &rig.peer, [&] {
        rig.peer.send(chunk);
        if (--chunksLeft == 0)
            flood.stop();
    });
    qsizetype longestBuf = 0;
    QTimer sampler;
    connect(&sampler, &QTimer::timeout, &form,
            [&] { longestBuf = std::max(longestBuf, form.exchange().replyBuf().size()); });

    // A timer due shortly after the flood starts must still fire about on time.
    QElapsedTimer sinceFlood;
    // Stays at -1 if the timer never fires, which is checked apart from its being late.
    qint64 firedAfterMs = -1;
    QTimer::singleShot(50, &form, [&] { firedAfterMs = sinceFlood.elapsed(); });
    sinceFlood.start();
    flood.start(2);
    sampler.start(1);
    QVERIFY(waitUntil([&] { return chunksLeft == 0; }, 20000));
    // Lets the form take in what is still on its way before the sampling ends.
    runEvents(100);
    sampler.stop();

    QVERIFY(firedAfterMs >= 0);
    QVERIFY2(firedAfterMs < 1000,
             qPrintable(QStringLiteral("fired after %1 ms").arg(firedAfterMs)));
    // The flood filled the collected text up to its bound, and no further.
    QCOMPARE(longestBuf, qsizetype(ReplyFramer::kMaxReplyBuf));

    // Once the flood is over the next frame assembles as ever.
    const int before = readingsRecorded(form.store());
    // Scans went on during the flood, so only a reading beyond the count taken just now shows that
    // the line has recovered.
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) > before; }));
    QCOMPARE(form.compass()->TextAngle->text(), QStringLiteral("026.5"));
    QVERIFY(rig.stopAndWaitIdle());
}

void TestHostileLine::runAgainstNoisyPacedSimulator() {
    E2eRig rig;
    // The fixed seed is meant to keep the noise the same from run to run. The values are checked
    // only for being finite, not against one known angle as with the pty robot.
    QVERIFY(rig.launch({"--garbage", "--baud-pace", "--seed", "7"}));
    Form1 &form = *rig.form;
    rig.start();
    QVERIFY(form.exchange().connected());
    QVERIFY(waitUntil([&] { return readingsRecorded(form.store()) >= 10; }, 10000));
    QVERIFY(form.store().haveReading);
    QVERIFY(storeIsFinite(form.store()));
    QVERIFY(rig.stopAndWaitIdle());

    // The run has ended by now, so the simulator is finished only after the form has stopped using
    // it.
    QVERIFY(rig.sim.finish());
}

QTEST_MAIN(TestHostileLine)
#include "test_hostile_line.moc"
