/*
 * Checks how `ReplyFramer` turns raw serial reads into a reply. `assembly` feeds each table row's
 * reads to a fresh framer in order and compares both `reply()`, the text handed over at a ">", and
 * `replyBuf()`, the text collected so far. The remaining tests push past `kMaxReplyBuf` and check
 * that the first characters survive, since the start of a frame carries the reading.
 */
#include "reply_framer.h"

#include <QTest>

class TestReplyFramer : public QObject {
    Q_OBJECT
private slots:
    void assembly_data();
    void assembly();
    void boundedWithoutStart();
    void paddedSensorReplyKeepsItsStart_data();
    void paddedSensorReplyKeepsItsStart();
};

void TestReplyFramer::assembly_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("replyBuf");

    QTest::newRow("one frame") << QList<QByteArray>{"<ok>"} << "ok"
                               << "ok";
    QTest::newRow("split over two reads") << QList<QByteArray>{"<12", "3>"} << "123"
                                          << "123";
    QTest::newRow("two frames, last wins") << QList<QByteArray>{"<1><2>"} << "2"
                                           << "2";
    QTest::newRow("end without start") << QList<QByteArray>{"7>"} << "7"
                                       << "7";
    QTest::newRow("control characters between frames") << QList<QByteArray>{"<1>\r\n<2>"} << "2"
                                                       << "2";
    // The first ">" hands over "ab" but leaves the buffer as it is, so "cd" joins it and the
    // second ">" hands over "abcd".
    QTest::newRow("stray end after a frame keeps collecting")
        << QList<QByteArray>{"<ab>cd>"} << "abcd"
        << "abcd";
    QTest::newRow("empty frame") << QList<QByteArray>{"<>"} << ""
                                 << "";
    // Without a ">" nothing is handed over: `replyBuf()` already shows "ab" while `reply()` is
    // still empty.
    QTest::newRow("unfinished frame") << QList<QByteArray>{"<ab"} << ""
                                      << "ab";
    QTest::newRow("high bytes are characters one to one")
        << QList<QByteArray>{"<\x80\xff>"} << QString::fromLatin1("\x80\xff")
        << QString::fromLatin1("\x80\xff");
}

void TestReplyFramer::assembly() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, reply);
    QFETCH(QString, replyBuf);
    ReplyFramer framer;
    for (const QByteArray &read : reads)
        framer.feed(read);
    QCOMPARE(framer.reply(), reply);
    QCOMPARE(framer.replyBuf(), replyBuf);
}

void TestReplyFramer::boundedWithoutStart() {
    ReplyFramer framer;
    // Three times the bound, so the buffer fills partway through this one read: "ab" takes two
    // places, the "x" run takes the rest, and the later "yz" finds no room.
    const QByteArray flood(ReplyFramer::kMaxReplyBuf * 3, 'x');
    framer.feed("ab");
    framer.feed(flood);
    framer.feed("yz");
    QCOMPARE(framer.replyBuf().size(), ReplyFramer::kMaxReplyBuf);
    QVERIFY(framer.replyBuf().startsWith(QLatin1String("abx")));
    QVERIFY(!framer.replyBuf().contains(QLatin1Char('y')));
    // A late ">" hands over the frame's first characters.
    framer.feed(">");
    QVERIFY(framer.reply().startsWith(QLatin1String("abx")));
    QCOMPARE(framer.reply().size(), ReplyFramer::kMaxReplyBuf);
    // The next "<" starts afresh.
    framer.feed("<ok>");
    QCOMPARE(framer.reply(), QStringLiteral("ok"));
}

void TestReplyFramer::paddedSensorReplyKeepsItsStart_data() {
    QTest::addColumn<int>("padding");
    // The reading has 19 characters, so this padding brings the text between the brackets to
    // exactly `kMaxReplyBuf`; the next row passes it by 19.
    QTest::newRow("within the bound") << ReplyFramer::kMaxReplyBuf - 19;
    QTest::newRow("just over the bound") << ReplyFramer::kMaxReplyBuf;
    QTest::newRow("far over the bound") << ReplyFramer::kMaxReplyBuf * 10;
}

void TestReplyFramer::paddedSensorReplyKeepsItsStart() {
    QFETCH(int, padding);
    // A valid reading followed by padding in the same frame: the decoding reads the first 19
    // characters, and they must be the reading's.
    const QByteArray reading("i:01 2C FF 38 00 64");
    ReplyFramer framer;
    framer.feed("<" + reading + QByteArray(padding, ' ') + ">");
    QVERIFY(framer.reply().startsWith(QString::fromLatin1(reading)));
    QVERIFY(framer.reply().size() <= ReplyFramer::kMaxReplyBuf);
}

QTEST_GUILESS_MAIN(TestReplyFramer)
#include "test_reply_framer.moc"
