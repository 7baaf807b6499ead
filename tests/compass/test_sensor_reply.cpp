/*
 * Checks the parsing of the sensor's text reply, from single hex pairs up to the whole line.
 * HexByte accepts any text and counts what it cannot read as zero, whereas decodeSensorReply
 * refuses a reply with the wrong prefix or too few characters. In an accepted reply the heading is
 * read as unsigned and the two sensor values as signed 16-bit numbers.
 */
#include "sensor_reply.h"

#include <QtTest>

class TestSensorReply : public QObject {
    Q_OBJECT
private slots:
    void hexByte_data();
    void hexByte();
    void decodesFields_data();
    void decodesFields();
    void rejectsReply_data();
    void rejectsReply();
};

void TestSensorReply::hexByte_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("upper") << "2C" << 44;
    QTest::newRow("lower") << "2c" << 44;
    QTest::newRow("ff") << "ff" << 255;
    QTest::newRow("FF") << "FF" << 255;
    QTest::newRow("zero") << "00" << 0;
    // A character that is not a hex digit counts as 0 in its own place and does not spoil the
    // other: "G1" gives 0 * 16 + 1 = 1.
    QTest::newRow("non-hex high digit") << "G1" << 1;
    QTest::newRow("non-hex low digit") << "1g" << 16;
    QTest::newRow("letter after F") << "g0" << 0;
    QTest::newRow("space") << " 9" << 9;
    // The literal is split because a hex escape takes in every hex digit that follows it, so an
    // adjoining 1 would become part of the escape.
    QTest::newRow("Latin-1 letter") << QString::fromLatin1("\xe1"
                                                           "1")
                                    << 1;
    // A lone character is the high digit and the missing low one counts as 0: 10 * 16 = 160.
    QTest::newRow("one character") << "A" << 160;
    QTest::newRow("empty") << "" << 0;
}

void TestSensorReply::hexByte() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(int(HexByte(text)), value);
}

void TestSensorReply::decodesFields_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("s2");
    QTest::newRow("example") << "i:01 2C FF 38 00 64" << 300 << -200 << 100;
    // The hex pairs are found by position, so the characters between them may be anything.
    QTest::newRow("other separators") << "i:01-2C.FF,38x00Z64" << 300 << -200 << 100;
    QTest::newRow("lower case") << "i:01 2c ff 38 00 64" << 300 << -200 << 100;
    QTest::newRow("16-bit extremes") << "i:0E 0F 80 00 7F FF" << 3599 << -32768 << 32767;
    // The same bits read differently: FF FF is 65535 as the unsigned heading but -1 as a signed
    // sensor value.
    QTest::newRow("minus one") << "i:FF FF FF FF FF FF" << 65535 << -1 << -1;
    QTest::newRow("trailing text ignored") << "i:00 0A 00 01 00 02 99 99" << 10 << 1 << 2;
}

void TestSensorReply::decodesFields() {
    QFETCH(QString, reply);
    QFETCH(int, heading);
    QFETCH(int, s1);
    QFETCH(int, s2);
    const auto fields = decodeSensorReply(reply);
    QVERIFY(fields);
    QCOMPARE(fields->headingTenths, heading);
    QCOMPARE(int(fields->s1), s1);
    QCOMPARE(int(fields->s2), s2);
}

void TestSensorReply::rejectsReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::newRow("empty") << "";
    QTest::newRow("prefix only") << "i:";
    // The prefix, six pairs and five separators make 19 characters, and this reply has 18.
    QTest::newRow("one short") << "i:01 2C FF 38 00 6";
    QTest::newRow("other prefix") << "j:01 2C FF 38 00 64";
    // The prefix must match in case, although the hex digits may be in either.
    QTest::newRow("upper-case prefix") << "I:01 2C FF 38 00 64";
    QTest::newRow("greeting") << "test ok";
}

void TestSensorReply::rejectsReply() {
    QFETCH(QString, reply);
    QVERIFY(!decodeSensorReply(reply));
}

QTEST_APPLESS_MAIN(TestSensorReply)
#include "test_sensor_reply.moc"
