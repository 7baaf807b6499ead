/*
 * Tests the simulated robot's text protocol from raw bytes to decoded sensor values. CommandFramer
 * cuts the incoming bytes into command bodies, RobotProtocol turns a body and a time into a reply
 * in angle brackets, and decodeSensorReply reads the sensor fields back out of such a reply. The
 * answers come from a RobotModel or, once setReplay is called, from the rows of a recorded CSV; a
 * SensorFault can spoil the model's readings from a set time on. The tests share no state: each
 * builds its own framer, model, protocol or script, and passes the time in, so no real clock is
 * involved.
 */
#include "command_framer.h"
#include "robot_protocol.h"
#include "sensor_reply.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cmath>

namespace {
// Noise is off so that readings can be compared exactly with values computed apart from the
// protocol; other settings keep their defaults.
ModelSettings quietSettings() {
    ModelSettings s;
    s.noiseCounts = 0;
    return s;
}

// The bearing the program would show for a sample of these settings, the offset corrected.
double bearingOf(const SensorSample &s, const ModelSettings &settings) {
    // The vector is (s2, -s1) less the offsets, and atan2 gets x first, so the angle runs
    // clockwise from +y. With zero offsets, s1 = -100, s2 = 0 gives 0°, and s1 = 0, s2 = 100 gives
    // 90°.
    const double x = s.s2 - settings.offsetX, y = -s.s1 - settings.offsetY;
    const double b = std::atan2(x, y) * 180 / 3.14159265358979323846;
    // atan2 returns -180 to 180; the negative half is moved up, so -90 becomes 270.
    return b < 0 ? b + 360 : b;
}

// Drops the first and last byte without looking at them, so callers that care about the angle
// brackets check those themselves.
QByteArray bodyOf(const QByteArray &frame) {
    return frame.mid(1, frame.size() - 2);
}
} // namespace

// QtTest runs the private slots in the order declared and calls a slot's _data partner first,
// running the slot once for each row.
class TestSimProtocol : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void overlongBodyIsDroppedAndFramingRecovers();

    void replies_data();
    void replies();
    void greetingInTestMode();
    void listedCommandsAreAnsweredAsListed();

    void sensorReplyDecodesToTheModelReading();
    void encodingRoundTrip_data();
    void encodingRoundTrip();

    void replayAnswersRecordedRows_data();
    void replayAnswersRecordedRows();
    void replayRefusesBadRecordings_data();
    void replayRefusesBadRecordings();

    void sensorFaultAsTold_data();
    void sensorFaultAsTold();
    void sensorFaultRefusesBadText_data();
    void sensorFaultRefusesBadText();
};

// The list --help and the README show is what the simulator does: each listed body is taken
// as its kind and answered with the listed reply.
void TestSimProtocol::listedCommandsAreAnsweredAsListed() {
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, false);
    QSet<RobotProtocol::Kind> kinds;
    // "i:" and six two-digit upper-case hex bytes, parted by single spaces. Sensor replies are
    // held to this pattern because their bytes depend on the model, so no fixed text can be
    // compared.
    const QRegularExpression sensorReply(QStringLiteral("^<i:([0-9A-F]{2} ){5}[0-9A-F]{2}>$"));
    for (const RobotProtocol::Command &command : RobotProtocol::commands()) {
        kinds.insert(command.kind);
        // Holds in both directions: the Unknown entry lists no bodies, and an entry of another
        // kind must list at least one.
        QCOMPARE(command.bodies.isEmpty(), command.kind == RobotProtocol::Kind::Unknown);
        for (const QByteArray &body : command.bodies) {
            QCOMPARE(RobotProtocol::classify(body), command.kind);
            const QString reply = QString::fromLatin1(protocol.handle(body, 1.0));
            if (command.kind == RobotProtocol::Kind::SensorRead)
                QVERIFY2(sensorReply.match(reply).hasMatch(), qPrintable(reply));
            else
                QCOMPARE(reply, command.reply);
        }
        // Also checked for the Unknown entry, whose empty body list skips the inner loop.
        QVERIFY(RobotProtocol::commandsText().contains(command.reply));
    }
    // A new kind needs a new entry in commands() and a new count here; the set ignores kinds
    // listed twice.
    QCOMPARE(kinds.size(), 7); // every kind there is
    // Unknown has no listed body to try, so its reply is tested with one made up here.
    QCOMPARE(QString::fromLatin1(protocol.handle("hello", 1.0)), QStringLiteral("<? unknown>"));
}

void TestSimProtocol::framing_data() {
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QList<QByteArray>>("bodies");

    QTest::newRow("plain") << QList<QByteArray>{"[t]"} << QList<QByteArray>{"t"};
    // Only the outer pair of brackets frames the command: "[[iC0=2]]" yields "[iC0=2]", so the
    // framer has to count depth and not stop at the first "]".
    QTest::newRow("scan bodies keep their own brackets")
        << QList<QByteArray>{"[[iC0=2]][[iC0?6]]"} << QList<QByteArray>{"[iC0=2]", "[iC0?6]"};
    // The two spare "]" after "zz<>" must not upset the depth count, or the "[s]" behind them
    // would be lost.
    QTest::newRow("bytes outside brackets ignored")
        << QList<QByteArray>{"xx\r\n[t]zz<>]][s]q"} << QList<QByteArray>{"t", "s"};
    QTest::newRow("split inside the inner brackets")
        << QList<QByteArray>{"[[iC0", "?6]", "]"} << QList<QByteArray>{"[iC0?6]"};
    // Sixteen reads of one byte each, so each possible split point is covered, including the one
    // between the two closing brackets.
    QList<QByteArray> bytewise;
    for (const char c : QByteArray("[[iC0=2]][=-4,4]"))
        bytewise.append(QByteArray(1, c));
    QTest::newRow("one byte per read") << bytewise << QList<QByteArray>{"[iC0=2]", "=-4,4"};
    // One body that is empty, which differs from no body at all; the protocol answers it as
    // unknown.
    QTest::newRow("empty body") << QList<QByteArray>{"[]"} << QList<QByteArray>{""};
    // The single "]" closes the inner bracket only, so the command is still open when the input
    // ends.
    QTest::newRow("unclosed command yields nothing")
        << QList<QByteArray>{"[[iC0?6]"} << QList<QByteArray>{};
}

void TestSimProtocol::framing() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QList<QByteArray>, bodies);
    // One framer takes all the reads of a row, since a half-received command has to survive from
    // one feed() to the next.
    CommandFramer framer;
    QList<QByteArray> seen;
    for (const QByteArray &read : reads)
        seen += framer.feed(read);
    QCOMPARE(seen, bodies);
}

void TestSimProtocol::overlongBodyIsDroppedAndFramingRecovers() {
    CommandFramer framer;
    // The body passes the limit with no closing bracket in sight. The framer must give up by
    // itself, or a lost "]" would swallow all later commands.
    QVERIFY(framer.feed("[" + QByteArray(CommandFramer::MaxBodyLength + 10, 'x')).isEmpty());
    QVERIFY(!framer.insideCommand());
    // The late "]" of the dropped body now counts as a stray byte outside a command, and "[t]" is
    // framed as usual.
    QCOMPARE(framer.feed("][t]"), QList<QByteArray>{"t"});
}

void TestSimProtocol::replies_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("greeting") << QByteArray("t") << QByteArray("<ok robot-sim>");
    // Settings are accepted by exact value: ".rT=10" and ".rT=3" are known, while ".rT=11" further
    // down is not.
    for (const char *setting : {".rT=10", ".rI=10", ".qX=2", ".qT=10", ".rT=3", ".r+=5", ".r+=2"})
        QTest::newRow(setting) << QByteArray(setting) << QByteArray("<ok>");
    QTest::newRow("stop") << QByteArray("s") << QByteArray("<ok>");
    QTest::newRow("sensor select") << QByteArray("[iC0=2]") << QByteArray("<ok>");
    QTest::newRow("go") << QByteArray("=10,10") << QByteArray("<ok>");
    QTest::newRow("left") << QByteArray("=-4,4") << QByteArray("<ok>");
    QTest::newRow("back") << QByteArray("=-25,-25") << QByteArray("<ok>");

    const QByteArray unknown("<? unknown>");
    QTest::newRow("empty") << QByteArray() << unknown;
    QTest::newRow("other letter") << QByteArray("x") << unknown;
    QTest::newRow("greeting with extra text") << QByteArray("tt") << unknown;
    QTest::newRow("other setting value") << QByteArray(".rT=11") << unknown;
    // The inner brackets belong to the command, so a body that lost them is not a sensor read.
    QTest::newRow("sensor read without its brackets") << QByteArray("iC0?6") << unknown;
    QTest::newRow("drive with one value") << QByteArray("=4") << unknown;
    QTest::newRow("drive with empty right") << QByteArray("=4,") << unknown;
    QTest::newRow("drive with letters") << QByteArray("=a,b") << unknown;
    QTest::newRow("drive with spaces") << QByteArray("= 4,4") << unknown;
    // 99999999999 does not fit a 32-bit int; the command must be refused, not wrapped to some
    // other speed.
    QTest::newRow("drive too large") << QByteArray("=99999999999,0") << unknown;
}

void TestSimProtocol::replies() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, reply);
    // A fresh model and protocol for each row, so a drive or setting from one row cannot affect
    // the next.
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, false);
    const QByteArray frame = protocol.handle(body, 0.0);
    QCOMPARE(frame, reply);
    // Angle brackets mark where a reply starts and ends, so one inside the body would break it up
    // for the reader.
    QVERIFY(!bodyOf(frame).contains('<') && !bodyOf(frame).contains('>'));
}

void TestSimProtocol::greetingInTestMode() {
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, true);
    const QByteArray frame = protocol.handle("t", 0.0);
    // With the second constructor argument true, the greeting starts with "test" in place of "ok
    // robot-sim"; the rest of the text is left open.
    QVERIFY2(bodyOf(frame).startsWith("test"), frame.constData());
    QVERIFY(frame.startsWith('<') && frame.endsWith('>'));
}

void TestSimProtocol::sensorReplyDecodesToTheModelReading() {
    ModelSettings settings = quietSettings();
    settings.startHeading = 123.4;
    RobotModel model(settings);
    RobotProtocol protocol(model, false);

    const QByteArray frame = protocol.handle("[iC0?6]", 0.0);
    QVERIFY(frame.startsWith('<') && frame.endsWith('>'));
    const QByteArray body = bodyOf(frame);
    // "i:" is 2 characters, six hex pairs are 12 and the spaces between them 5, together 19.
    QCOMPARE(body.size(), 19);

    // Computed straight from the heading, past model and protocol. No drive was sent, so the model
    // still stands at its start heading, and 123.4° travels as 1234 tenths.
    const SensorSample expected = sensorReading(123.4, settings);
    const auto fields = decodeSensorReply(QString::fromLatin1(body));
    QVERIFY(fields.has_value());
    QCOMPARE(fields->headingTenths, 1234);
    QCOMPARE(fields->s1, expected.s1);
    QCOMPARE(fields->s2, expected.s2);
}

void TestSimProtocol::encodingRoundTrip_data() {
    QTest::addColumn<int>("heading");
    QTest::addColumn<int>("s1");
    QTest::addColumn<int>("s2");

    QTest::newRow("zeros") << 0 << 0 << 0;
    QTest::newRow("last tenth, minus one and one") << 3599 << -1 << 1;
    QTest::newRow("int16 extremes") << 1800 << -32768 << 32767;
    QTest::newRow("int16 extremes swapped") << 900 << 32767 << -32768;
    // 255, 256 and -256 are 00 FF, 01 00 and FF 00 in hex, so swapped bytes or a lost sign would
    // show.
    QTest::newRow("byte boundaries") << 255 << 256 << -256;
    QTest::newRow("mixed") << 2701 << 12345 << -12345;
}

void TestSimProtocol::encodingRoundTrip() {
    QFETCH(int, heading);
    QFETCH(int, s1);
    QFETCH(int, s2);
    SensorSample sample;
    sample.headingTenths = heading;
    // The columns are plain int for QFETCH; the values in the table fit 16 bits, so the cast loses
    // nothing.
    sample.s1 = static_cast<std::int16_t>(s1);
    sample.s2 = static_cast<std::int16_t>(s2);

    const QByteArray body = encodeSensorBody(sample);
    // As in the listed-commands test but without angle brackets, because encodeSensorBody returns
    // the bare body.
    static const QRegularExpression layout(QStringLiteral("^i:([0-9A-F]{2} ){5}[0-9A-F]{2}$"));
    QVERIFY2(layout.match(QString::fromLatin1(body)).hasMatch(), body.constData());

    const auto fields = decodeSensorReply(QString::fromLatin1(body));
    QVERIFY(fields.has_value());
    QCOMPARE(fields->headingTenths, heading);
    QCOMPARE(int(fields->s1), s1);
    QCOMPARE(int(fields->s2), s2);
}

namespace {
const QByteArray kHeader =
    "utc,run_s,heading_deg,s1,s2,raw_x,raw_y,offset_x,offset_y,adj_x,adj_y,bearing_deg,degree,"
    "reading\n";
// The heading is text so that a test can pass in a malformed or negative one. The eight columns
// between s2 and reading stay 0 whatever s1 and s2 are; the replay answers do not depend on them.
QByteArray recordedRow(const char *heading, int s1, int s2) {
    return QByteArray("2026-12-22T10:00:00.000Z,0.100,") + heading + ',' + QByteArray::number(s1) +
           ',' + QByteArray::number(s2) + ",0,0,0,0,0,0,0,0,1\n";
}
// A scan that got no answer: reading is 0, and the heading and sensor columns are empty.
const QByteArray kNoReading = "2026-12-22T10:00:00.100Z,0.200,,,,,,,,,,,,0\n";
} // namespace

void TestSimProtocol::replayAnswersRecordedRows_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QList<QByteArray>>("bodies");
    QTest::addColumn<QList<QByteArray>>("replies"); // empty: no answer

    const QByteArray two =
        kHeader + recordedRow("12.3", -291, 105) + recordedRow("359.9", 32767, -32768);
    // Each value is two bytes, high byte first, negatives in two's complement: 12.3° is 123
    // tenths, 00 7B; -291 is FE DD; 105 is 00 69. In r2, 3599 tenths is 0E 0F.
    const QByteArray r1 = "<i:00 7B FE DD 00 69>", r2 = "<i:0E 0F 7F FF 80 00>";
    // Only a sensor read uses up a row; "t" and the sensor select do not. After the second read
    // the recording is spent, and from then on even "t" and "s" get an empty reply.
    QTest::newRow("rows in order, then silence")
        << two << false
        << QList<QByteArray>{"t", "[iC0=2]", "[iC0?6]", "[iC0=2]", "[iC0?6]", "[iC0=2]", "t", "s"}
        << QList<QByteArray>{"<ok robot-sim>", "<ok>", r1, "<ok>", r2, "", "", ""};
    QTest::newRow("loop starts again")
        << two << true << QList<QByteArray>{"[iC0?6]", "[iC0?6]", "[iC0?6]", "s"}
        << QList<QByteArray>{r1, r2, r1, "<ok>"};
    // The row without a reading still uses up one sensor read, which gets the empty reply; the
    // select before it is answered.
    QTest::newRow("a scan without a reading goes unanswered")
        << kHeader + recordedRow("12.3", -291, 105) + kNoReading +
               recordedRow("359.9", 32767, -32768)
        << false << QList<QByteArray>{"[iC0?6]", "[iC0=2]", "[iC0?6]", "[iC0?6]"}
        << QList<QByteArray>{r1, "<ok>", "", r2};
    // Four columns in another order are enough, so the parser must go by the header's names and
    // not by position.
    QTest::newRow("columns found by name")
        << QByteArray("reading,s2,heading_deg,s1\n1,105,12.3,-291\n") << false
        << QList<QByteArray>{"[iC0?6]", "[iC0?6]"} << QList<QByteArray>{r1, ""};
}

void TestSimProtocol::replayAnswersRecordedRows() {
    QFETCH(QByteArray, csv);
    QFETCH(bool, loop);
    QFETCH(QList<QByteArray>, bodies);
    QFETCH(QList<QByteArray>, replies);
    // The protocol is given a pointer to the script, so the script is declared first and outlives
    // it.
    ReplayScript script;
    QString error;
    QVERIFY2(script.parse(csv, &error), qPrintable(error));
    script.setLoop(loop);
    RobotModel model(quietSettings());
    RobotProtocol protocol(model, false);
    protocol.setReplay(&script);
    QList<QByteArray> got;
    // The time stays at 1.0 throughout: the replay moves on by requests, not by the clock or the
    // recorded run_s.
    for (const QByteArray &body : bodies)
        got.append(protocol.handle(body, 1.0));
    QCOMPARE(got, replies);
}

void TestSimProtocol::replayRefusesBadRecordings_data() {
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("mentions");
    QTest::newRow("empty file") << QByteArray() << "empty";
    QTest::newRow("header only") << kHeader << "no scans";
    QTest::newRow("not a recording") << QByteArray("a,b,c\n1,2,3\n") << "line 1";
    QTest::newRow("short row") << kHeader + "1,2,3\n"
                               << "line 2";
    // ",1" followed by the line end occurs only at the end of the row, so just the reading field
    // changes.
    QTest::newRow("reading neither 1 nor 0")
        << kHeader + recordedRow("1", 1, 1).replace(",1\n", ",yes\n") << "line 2";
    QTest::newRow("heading with a comma")
        << kHeader + recordedRow("12", 1, 1) + recordedRow("1.5", 1, 1).replace("1.5", "1;5")
        << "line 3";
    QTest::newRow("heading negative") << kHeader + recordedRow("-0.1", 1, 1) << "heading_deg";
    QTest::newRow("s1 beyond 16 bits") << kHeader + recordedRow("1", 40000, 1) << "s1";
}

void TestSimProtocol::replayRefusesBadRecordings() {
    QFETCH(QByteArray, csv);
    QFETCH(QString, mentions);
    ReplayScript script;
    QString error;
    QVERIFY(!script.parse(csv, &error));
    QVERIFY2(error.contains(mentions), qPrintable(error));
    QCOMPARE(script.size(), std::size_t(0));
}

// The class has Q_OBJECT in a .cpp, so moc's output is included here, after the class; without it
// the meta-object code would be missing at link time. The guiless main runs without a display.
QTEST_GUILESS_MAIN(TestSimProtocol)
#include "test_sim_protocol.moc"

void TestSimProtocol::sensorFaultAsTold_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("frozen") << "frozen,0.5";
    QTest::newRow("jumping") << "jumping,0.5";
    QTest::newRow("wrong way") << "wrong-way,0.5";
}

void TestSimProtocol::sensorFaultAsTold() {
    // The robot turns right at 40°/s from the first drive command; the fault begins 0.5 s
    // later. Before it the sensor follows the robot; after it as the fault says.
    QFETCH(QString, fault);
    const ModelSettings settings = quietSettings();
    RobotModel model(settings);
    RobotProtocol protocol(model, false);
    std::optional<SensorFault> parsed = SensorFault::parse(fault);
    QVERIFY(parsed);
    // The protocol gets a pointer into the optional, which must stay in place while readings are
    // taken.
    protocol.setSensorFault(&*parsed);
    QVERIFY(!protocol.handle("=4,-4", 1.0).isEmpty());
    std::vector<double> bearings;
    std::optional<double> began;
    for (int i = 1; i <= 20; ++i) {
        // Worked out from i rather than summed up, so rounding errors do not pile up near the 1.5
        // s mark.
        const double now = 1.0 + i * 0.05;
        const QByteArray reply = protocol.handle("[iC0?6]", now);
        const auto fields = decodeSensorReply(QString::fromLatin1(bodyOf(reply)));
        QVERIFY(fields);
        SensorSample sample;
        sample.s1 = fields->s1;
        sample.s2 = fields->s2;
        bearings.push_back(bearingOf(sample, settings));
        // Asked after each reading, as the call clears the flag; a second report would overwrite
        // began and fail the window below.
        if (protocol.takeFaultStarted())
            began = now;
    }
    QVERIFY(began);
    // The drive went out at 1.0 and the fault is due 0.5 s later, which the tenth reading meets:
    // 1.0 + 10 × 0.05 = 1.5.
    QVERIFY(*began >= 1.5 && *began < 1.55);
    QVERIFY(!protocol.takeFaultStarted()); // told once
    // remainder folds the difference into -180 to 180, so going from 359° to 1° counts as +2 and
    // not -358.
    const auto step = [&](std::size_t i) {
        return std::remainder(bearings[i] - bearings[i - 1], 360.0);
    };
    // bearings[0] was read at 1.05 s and bearings[8] at 1.45 s, so these steps lie wholly before
    // the fault; 40°/s over 0.05 s gives the 2°.
    for (std::size_t i = 1; i < 9; ++i) // 2° a reading, the way the robot turns
        QVERIFY2(std::abs(step(i) - 2) < 0.5, qPrintable(QString::number(step(i))));
    double largest = 0;
    // Step 9 runs from 1.45 s to 1.5 s, across the start of the fault, and is left out; from 10
    // on, both readings are faulty.
    for (std::size_t i = 10; i < bearings.size(); ++i) {
        if (fault.startsWith(QLatin1String("frozen")))
            QCOMPARE(step(i), 0.0);
        else if (fault.startsWith(QLatin1String("wrong-way")))
            QVERIFY2(std::abs(step(i) + 2) < 0.5, qPrintable(QString::number(step(i))));
        largest = std::max(largest, std::abs(step(i)));
    }
    // One step above 45° is enough, as a single jump may well turn out small.
    if (fault.startsWith(QLatin1String("jumping")))
        QVERIFY2(largest > 45, qPrintable(QString::number(largest)));
}

void TestSimProtocol::sensorFaultRefusesBadText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("no time") << "frozen";
    QTest::newRow("unknown kind") << "melted,2";
    QTest::newRow("negative time") << "jumping,-1";
    QTest::newRow("not a number") << "wrong-way,soon";
}

void TestSimProtocol::sensorFaultRefusesBadText() {
    QFETCH(QString, text);
    QString why;
    QVERIFY(!SensorFault::parse(text, &why));
    // The message has to quote the refused text, so that the user sees which argument was wrong.
    QVERIFY2(why.contains(text), qPrintable(why));
}
