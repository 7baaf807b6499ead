/*
 * Checks the robot simulator's line pacing, line noise and command-line parsing without opening a
 * device or starting the simulator. The pacing tests hand BytePacer made-up nanosecond timestamps,
 * so push() and take() run against an imaginary clock and the results do not depend on the
 * machine's speed; byteTime() supplies the expected due times. The noise test draws junk chunks
 * and inspects their bytes. The option tests go through parse(), whose result carries a status, a
 * text and the options, so refusals, help and version output can be compared as plain values.
 */
#include "byte_pacer.h"
#include "line_noise.h"
#include "sim_options.h"
#include "version.h"

#include <QTest>

namespace {
// Completion time of the n-th byte on an idle 115200 baud line, from its start.
qint64 byteTime(qint64 n) {
    // With ten bits on the line per byte, 115200 baud carries 11,520 bytes a second. Adding 11519
    // before the integer division rounds up to the first whole nanosecond at which the byte is
    // complete: one byte takes 86805.6 ns, so byteTime(1) is 86806. The total is rounded once, so
    // the error does not add up: byteTime(21) is 1822917, while 21 times 86806 would be 1822926.
    return (n * 1000000000 + 11519) / 11520;
}

// Puts a program name in front, because parseSimOptions() takes the whole argument list; the tests
// then pass only what a user would type after it.
SimOptionsResult parse(const QStringList &args) {
    return parseSimOptions(QStringList{QStringLiteral("robot-sim")} + args);
}
} // namespace

// Qt Test pairs a slot with its "_data" twin by name alone, so the two must be renamed together or
// QFETCH finds no columns.
class TestSimLine : public QObject {
    Q_OBJECT
private slots:
    void pacedReplyIsNotCompleteEarly_data();
    void pacedReplyIsNotCompleteEarly();
    void idleLineBanksNoCredit();
    void bytesQueuedWhileBusyFollowOn();

    void lineNoiseNeverFramesAReply();

    void defaults();
    void everyOption();
    void badValues_data();
    void badValues();
    void helpListsEveryOption();
    void helpOptionsNeverRun_data();
    void helpOptionsNeverRun();
    void versionIsTheBuildsVersion();
};

void TestSimLine::pacedReplyIsNotCompleteEarly_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("acknowledgement") << 4;
    QTest::newRow("sensor reply") << 21;
    QTest::newRow("one byte") << 1;
}

void TestSimLine::pacedReplyIsNotCompleteEarly() {
    QFETCH(int, length);
    // A start other than zero shows that due times count from the moment of the push.
    const qint64 start = 5000000;
    BytePacer pacer;
    pacer.push(QByteArray(length, 'x'), start);
    QVERIFY(pacer.take(start).isEmpty());
    QCOMPARE(*pacer.nextDue(), start + byteTime(1));

    // take() removes what it returns, so the next call can yield only the last byte. With length
    // 4, three bytes are out at start + 347222 and the fourth comes at start + 347223. With length
    // 1, this first call returns nothing.
    QCOMPARE(pacer.take(start + byteTime(length) - 1).size(), length - 1);
    QCOMPARE(pacer.take(start + byteTime(length)).size(), 1);
    QVERIFY(pacer.isEmpty());
    QVERIFY(!pacer.nextDue().has_value());
}

void TestSimLine::idleLineBanksNoCredit() {
    BytePacer pacer;
    pacer.push("a", 0);
    QCOMPARE(pacer.take(1000000000), QByteArray("a"));
    // A second later the line has been idle; the next bytes still take their own time.
    const qint64 later = 2000000000;
    // The three bytes are due 86806, 173612 and 260417 ns after this push. Were the idle second
    // credited to them, the next take() would return "bcd" at once.
    pacer.push("bcd", later);
    QCOMPARE(pacer.take(later + byteTime(3) - 1), QByteArray("bc"));
    QCOMPARE(pacer.take(later + byteTime(3)), QByteArray("d"));
}

void TestSimLine::bytesQueuedWhileBusyFollowOn() {
    BytePacer pacer;
    pacer.push("12345", 0);
    QCOMPARE(pacer.take(byteTime(5)), QByteArray("12345"));
    // Pushed before the fifth byte's slot is over in real time: queued behind it.
    pacer.push("678", byteTime(5) - 10);
    // The eighth byte is due at 694445 ns, counted from the first push at 0. Had the second push
    // restarted the count at its own time, 434018, all three bytes would be out by 694435 and this
    // call would return "678". Adding a rounded 86806 per byte would instead make the eighth late,
    // at 694448, and fail the check after this one.
    QCOMPARE(pacer.take(byteTime(8) - 1), QByteArray("67"));
    QCOMPARE(pacer.take(byteTime(8)), QByteArray("8"));
}

void TestSimLine::lineNoiseNeverFramesAReply() {
    LineNoise noise(11);
    for (int i = 0; i < 500; ++i) {
        const QByteArray junk = noise.next();
        QVERIFY(!junk.isEmpty() && junk.size() <= 8);
        // Both characters are barred from each chunk, not just a matching pair, since a '<' in one
        // chunk could otherwise meet a '>' in a later one.
        QVERIFY2(!junk.contains('<') && !junk.contains('>'), junk.constData());
    }
}

void TestSimLine::defaults() {
    const SimOptionsResult r = parse({});
    QCOMPARE(r.status, SimOptionsResult::Status::Run);
    const SimOptions &o = r.options;
    QCOMPARE(o.model.fieldCounts, 300.0);
    QCOMPARE(o.model.offsetX, 40.0);
    QCOMPARE(o.model.offsetY, -25.0);
    QCOMPARE(o.model.noiseCounts, 2);
    // QCOMPARE allows doubles a relative tolerance, which shrinks to nothing against 0.0, so the
    // defaults compared with zero must be exactly zero.
    QCOMPARE(o.model.noiseSigma, 0.0);
    QCOMPARE(o.model.softScaleX, 1.0);
    QCOMPARE(o.model.softScaleY, 1.0);
    QCOMPARE(o.model.softAngle, 0.0);
    QCOMPARE(o.model.turnRate, 5.0);
    QCOMPARE(o.model.turnLagMs, 0.0);
    QCOMPARE(o.model.deadBand, 0.0);
    QCOMPARE(o.model.leftBiasPercent, 0.0);
    QCOMPARE(o.model.motorFieldX, 0.0);
    QCOMPARE(o.model.motorFieldY, 0.0);
    // An unset seed stays distinct from a seed of 0.
    QVERIFY(!o.seed.has_value());
    QVERIFY(o.linkPath.isEmpty());
    QVERIFY(!o.testMode && !o.silent && !o.baudPace && !o.garbage && !o.trace);
    QCOMPARE(o.replyDelayMs, 0);
    QVERIFY(o.replayPath.isEmpty() && !o.replayLoop);
}

// The values differ from those checked in defaults(), down to the flipped signs of the offset, so
// an option that is parsed but not stored shows up. The list also covers both spellings,
// "--offset=-40,25.5" and a separate value such as "--heading" "-90", and a space after a comma in
// "--soft-iron".
void TestSimLine::everyOption() {
    const SimOptionsResult r = parse({"--link",
                                      "/tmp/x",
                                      "--test-mode",
                                      "--field",
                                      "512",
                                      "--offset=-40,25.5",
                                      "--noise",
                                      "0",
                                      "--turn-rate",
                                      "7.5",
                                      "--heading",
                                      "-90",
                                      "--seed",
                                      "4294967295",
                                      "--silent",
                                      "--reply-delay",
                                      "250",
                                      "--baud-pace",
                                      "--garbage",
                                      "--trace",
                                      "--noise-sigma",
                                      "3.5",
                                      "--soft-iron",
                                      "1.2, 0.8,-30",
                                      "--replay",
                                      "run.csv",
                                      "--replay-loop",
                                      "--turn-lag",
                                      "150",
                                      "--dead-band",
                                      "2",
                                      "--wheel-bias",
                                      "10",
                                      "--motor-field",
                                      "1.5,-2"});
    QCOMPARE(r.status, SimOptionsResult::Status::Run);
    const SimOptions &o = r.options;
    QCOMPARE(o.linkPath, QStringLiteral("/tmp/x"));
    QCOMPARE(o.model.fieldCounts, 512.0);
    QCOMPARE(o.model.offsetX, -40.0);
    QCOMPARE(o.model.offsetY, 25.5);
    QCOMPARE(o.model.noiseCounts, 0);
    QCOMPARE(o.model.noiseSigma, 3.5);
    QCOMPARE(o.model.softScaleX, 1.2);
    QCOMPARE(o.model.softScaleY, 0.8);
    QCOMPARE(o.model.softAngle, -30.0);
    QCOMPARE(o.model.turnRate, 7.5);
    QCOMPARE(o.model.startHeading, -90.0);
    QCOMPARE(o.model.turnLagMs, 150.0);
    QCOMPARE(o.model.deadBand, 2.0);
    QCOMPARE(o.model.leftBiasPercent, 10.0);
    QCOMPARE(o.model.motorFieldX, 1.5);
    QCOMPARE(o.model.motorFieldY, -2.0);
    // The largest value 32 bits can hold; badValues_data() has 4294967296, one more, which must be
    // refused.
    QCOMPARE(*o.seed, 4294967295u);
    QCOMPARE(o.replyDelayMs, 250);
    QVERIFY(o.testMode && o.silent && o.baudPace && o.garbage && o.trace);
    QCOMPARE(o.replayPath, QStringLiteral("run.csv"));
    QVERIFY(o.replayLoop);
}

void TestSimLine::badValues_data() {
    QTest::addColumn<QStringList>("args");
    // A plain string literal streamed into a row is stored as a QString, so this column must keep
    // that type.
    QTest::addColumn<QString>("mentions");

    QTest::newRow("noise negative") << QStringList{"--noise", "-1"} << "--noise";
    QTest::newRow("noise not a number") << QStringList{"--noise", "x"} << "--noise";
    QTest::newRow("noise fraction") << QStringList{"--noise", "1.5"} << "--noise";
    QTest::newRow("noise sigma negative")
        << QStringList{"--noise-sigma", "-0.5"} << "--noise-sigma";
    QTest::newRow("noise sigma nan") << QStringList{"--noise-sigma", "nan"} << "--noise-sigma";
    QTest::newRow("soft iron two values") << QStringList{"--soft-iron", "1.2,0.8"} << "--soft-iron";
    QTest::newRow("soft iron zero scale") << QStringList{"--soft-iron", "0,1,0"} << "--soft-iron";
    QTest::newRow("soft iron letters") << QStringList{"--soft-iron", "a,1,0"} << "--soft-iron";
    QTest::newRow("soft iron angle inf") << QStringList{"--soft-iron", "1,1,inf"} << "--soft-iron";
    QTest::newRow("field negative") << QStringList{"--field", "-5"} << "--field";
    QTest::newRow("field nan") << QStringList{"--field", "nan"} << "--field";
    // The int16 maximum is 32767, so 40000 is a valid number that is still out of range.
    QTest::newRow("field beyond int16") << QStringList{"--field", "40000"} << "--field";
    QTest::newRow("offset one value") << QStringList{"--offset", "1"} << "--offset";
    QTest::newRow("offset three values") << QStringList{"--offset", "1,2,3"} << "--offset";
    QTest::newRow("offset letters") << QStringList{"--offset", "a,b"} << "--offset";
    QTest::newRow("offset beyond int16") << QStringList{"--offset", "40000,0"} << "--offset";
    QTest::newRow("turn rate letters") << QStringList{"--turn-rate", "fast"} << "--turn-rate";
    QTest::newRow("turn lag negative") << QStringList{"--turn-lag", "-1"} << "--turn-lag";
    QTest::newRow("dead band letters") << QStringList{"--dead-band", "x"} << "--dead-band";
    QTest::newRow("wheel bias below -100") << QStringList{"--wheel-bias", "-150"} << "--wheel-bias";
    QTest::newRow("motor field one value") << QStringList{"--motor-field", "1"} << "--motor-field";
    QTest::newRow("motor field nan") << QStringList{"--motor-field", "nan,1"} << "--motor-field";
    QTest::newRow("seed negative") << QStringList{"--seed", "-1"} << "--seed";
    QTest::newRow("seed too big") << QStringList{"--seed", "4294967296"} << "--seed";
    QTest::newRow("delay negative") << QStringList{"--reply-delay", "-5"} << "--reply-delay";
    QTest::newRow("empty link") << QStringList{"--link", ""} << "--link";
    // This row and the next two look for the bare word, so they hold whether or not the message
    // shows the dashes.
    QTest::newRow("missing value") << QStringList{"--reply-delay"} << "reply-delay";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "bogus";
    QTest::newRow("stray argument") << QStringList{"extra"} << "extra";
    QTest::newRow("replay loop without replay") << QStringList{"--replay-loop"} << "--replay";
    QTest::newRow("replay without file") << QStringList{"--replay", ""} << "--replay";
}

void TestSimLine::badValues() {
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);
    const SimOptionsResult r = parse(args);
    QCOMPARE(r.status, SimOptionsResult::Status::Error);
    // The status alone would not tell whether the right argument was refused; the text must also
    // name it. On failure the whole text is printed.
    QVERIFY2(r.text.contains(mentions), qPrintable(r.text));
}

void TestSimLine::helpListsEveryOption() {
    const SimOptionsResult r = parse({"--help"});
    QCOMPARE(r.status, SimOptionsResult::Status::Help);
    // A new option has to be added here by hand. The check stops at the first name the help text
    // lacks and reports that name.
    for (const char *name :
         {"--link",       "--test-mode",   "--field",    "--offset",      "--noise",
          "--turn-rate",  "--heading",     "--seed",     "--silent",      "--reply-delay",
          "--baud-pace",  "--garbage",     "--trace",    "--noise-sigma", "--soft-iron",
          "--replay",     "--replay-loop", "--turn-lag", "--dead-band",   "--wheel-bias",
          "--motor-field"})
        QVERIFY2(r.text.contains(QLatin1String(name)), name);
}

void TestSimLine::helpOptionsNeverRun_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("-h") << "-h";
    QTest::newRow("--help") << "--help";
    QTest::newRow("--help-all") << "--help-all";
}

// A help option must print or be refused, never start the simulator.
void TestSimLine::helpOptionsNeverRun() {
    QFETCH(QString, option);
    const SimOptionsResult r = parse({option});
    QVERIFY(r.status != SimOptionsResult::Status::Run);
    // Being refused is enough to pass, but a help text that is returned must list the very option
    // that asked for it.
    if (r.status == SimOptionsResult::Status::Help)
        QVERIFY(r.text.contains(option));
}

void TestSimLine::versionIsTheBuildsVersion() {
    // "--silent" alone would ask for a run; next to "--version" it must not turn the result into
    // one.
    const SimOptionsResult r = parse({"--version", "--silent"});
    QCOMPARE(r.status, SimOptionsResult::Status::Version);
    // The expected text is built from build_info::version, so a new version number needs no change
    // here. The line break is part of the returned text.
    QCOMPARE(r.text, QStringLiteral("robot-sim %1\n").arg(QLatin1String(build_info::version)));
}

// Creates a QCoreApplication and no GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestSimLine)
#include "test_sim_line.moc"
