/*
 * Turns the command line into settings for a run, or into a text and a status that says what the
 * text is. The options are declared and parsed first, then help and version are answered, and only
 * then are the values read one by one. The helpers check form and range and throw a Complaint,
 * which parseSimOptions catches, so the first bad value ends the reading. Options that are not
 * given keep the defaults of SimOptions and ModelSettings.
 */
#include "sim_options.h"
#include "robot_protocol.h"
#include "version.h"

#include <QCommandLineParser>
#include <cmath>
#include <limits>
#include <utility>

namespace {
// Carries the message for a refused option from the place that finds it to the catch in
// parseSimOptions. It does not derive from std::exception, so only a handler for this type, or a
// catch-all, stops it.
struct Complaint {
    QString text;
};

double realValue(const QCommandLineParser &parser, const QString &name, double lo, double hi) {
    const QString text = parser.value(name);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < lo || value > hi)
        throw Complaint{QStringLiteral("--%1: \"%2\" is not a number from %3 to %4")
                            .arg(name, text)
                            .arg(lo)
                            .arg(hi)};
    return value;
}

// Reads a decimal whole number from lo to hi, both ends included; "2.5" is refused, not rounded.
// It works in qint64 so that the whole unsigned 32-bit range of the seed fits. Callers cast to a
// narrower type only after this check, with limits that fit that type, so the casts lose nothing.
qint64 integerValue(const QCommandLineParser &parser, const QString &name, qint64 lo, qint64 hi) {
    const QString text = parser.value(name);
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < lo || value > hi)
        throw Complaint{QStringLiteral("--%1: \"%2\" is not a whole number from %3 to %4")
                            .arg(name, text)
                            .arg(lo)
                            .arg(hi)};
    return value;
}

// Reads the three soft-iron numbers and stores them only when all have passed, so a refused text
// leaves the model's distortion as it was.
void readSoftIron(const QCommandLineParser &parser, ModelSettings &model) {
    const QString text = parser.value(QStringLiteral("soft-iron"));
    const QStringList parts = text.split(QLatin1Char(','));
    bool ok[3] = {false, false, false};
    double v[3] = {0, 0, 0};
    // With any number of parts but three the loop does not run: parts[i] stays in range, every ok
    // stays false, and the test below refuses the text. "1.2,0.9" and "1.2,0.9,30,1" both end that
    // way.
    for (int i = 0; i < 3 && parts.size() == 3; ++i)
        v[i] = parts[i].trimmed().toDouble(&ok[i]);
    // Zero and negative scales are out, so the distortion can neither flatten the field along an
    // axis nor mirror it.
    const auto scale = [](double s) { return std::isfinite(s) && s >= 0.01 && s <= 100; };
    // The angle needs its own finite test, because std::abs(nan) > 360 is false.
    if (!ok[0] || !ok[1] || !ok[2] || !scale(v[0]) || !scale(v[1]) || !std::isfinite(v[2]) ||
        std::abs(v[2]) > 360)
        throw Complaint{QStringLiteral("--soft-iron: \"%1\" is not SX,SY,DEG with both scales "
                                       "from 0.01 to 100 and the angle from -360 to 360")
                            .arg(text)};
    model.softScaleX = v[0];
    model.softScaleY = v[1];
    model.softAngle = v[2];
}

// "X,Y", each from -32768 to 32767.
std::pair<double, double> readPair(const QCommandLineParser &parser, const QString &name) {
    const QString text = parser.value(name);
    const QStringList parts = text.split(QLatin1Char(','));
    bool okX = false;
    bool okY = false;
    // Anything but two parts leaves okX and okY false, so "40" and "40,-25,3" are refused along
    // with text that is no number.
    const double x = parts.size() == 2 ? parts[0].trimmed().toDouble(&okX) : 0.0;
    const double y = parts.size() == 2 ? parts[1].trimmed().toDouble(&okY) : 0.0;
    // The limits are those of a signed 16-bit number, but fractions are allowed: "40.5,-25" gives
    // 40.5 and -25.
    const auto inRange = [](double v) { return std::isfinite(v) && v >= -32768.0 && v <= 32767.0; };
    if (!okX || !okY || !inRange(x) || !inRange(y))
        throw Complaint{QStringLiteral("--%1: \"%2\" is not X,Y with both from -32768 to 32767")
                            .arg(name, text)};
    return {x, y};
}

// A bad pair throws inside readPair, before either offset is touched.
void readOffset(const QCommandLineParser &parser, ModelSettings &model) {
    const auto [x, y] = readPair(parser, QStringLiteral("offset"));
    model.offsetX = x;
    model.offsetY = y;
}
} // namespace

SimOptionsResult parseSimOptions(const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Simulated robot for robot-compass on a pseudo-terminal.\n"
            "Prints the terminal's path on the first line of standard output, then answers every\n"
            "bracketed command with one reply in angle brackets until SIGINT, SIGTERM or SIGHUP.\n"
            "Sensor axes: with x = s2 and y = -s1 the field reads F*(sin h, cos h) + offset, so\n"
            "after correcting the offset (enter the negated offset in the compass window) the\n"
            "bearing from +y towards +x equals the robot's heading h.\n\n"
            "Command bodies answered (each is sent framed as [body]), the reply and what it "
            "does:\n") +
        RobotProtocol::commandsText());
    // Not addHelpOption(): its --help-all needs process(), which prints and exits by itself.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Displays help on commandline options."));
    parser.addOption(helpOption);
    const QCommandLineOption versionOption(QStringLiteral("version"),
                                           QStringLiteral("Print the version and exit."));
    parser.addOption(versionOption);

    // An option with a third string takes a value; one without it is a switch, read through isSet
    // alone. The parser is given no default values, so the defaults named in the descriptions are
    // plain text and must be kept in step with ModelSettings and SimOptions by hand.
    const QList<QCommandLineOption> options = {
        {QStringLiteral("link"),
         QStringLiteral("Also make a symlink at PATH to the terminal (replaces only an old "
                        "symlink to /dev/pts/N) and remove it on exit."),
         QStringLiteral("PATH")},
        {QStringLiteral("test-mode"), QStringLiteral("Greet with \"<test robot-sim>\".")},
        {QStringLiteral("field"),
         QStringLiteral("Horizontal field strength in counts (default 300)."),
         QStringLiteral("COUNTS")},
        {QStringLiteral("offset"),
         QStringLiteral("Hard-iron offset X,Y in counts, x = s2, y = -s1 (default 40,-25)."),
         QStringLiteral("X,Y")},
        {QStringLiteral("noise"),
         QStringLiteral("Uniform noise amplitude in whole counts per component (default 2)."),
         QStringLiteral("COUNTS")},
        {QStringLiteral("noise-sigma"),
         QStringLiteral("Gaussian noise of standard deviation SIGMA counts per component, "
                        "added to the --noise (default 0; give --noise 0 for Gaussian noise "
                        "alone)."),
         QStringLiteral("SIGMA")},
        {QStringLiteral("soft-iron"),
         QStringLiteral("Soft-iron distortion: the field is scaled SX along the axis at DEG "
                        "degrees (counter-clockwise from x) and SY across it, before the "
                        "offset is added (default 1,1,0: none)."),
         QStringLiteral("SX,SY,DEG")},
        {QStringLiteral("turn-rate"),
         QStringLiteral("Degrees per second per unit of left - right wheel speed; default 5, "
                        "so =4,-4 turns clockwise at 40 deg/s."),
         QStringLiteral("DEG")},
        {QStringLiteral("turn-lag"),
         QStringLiteral("The wheels reach a new speed with this time constant (default 0: at "
                        "once)."),
         QStringLiteral("MS")},
        {QStringLiteral("dead-band"),
         QStringLiteral("A wheel-speed difference below N does not turn the robot while it "
                        "stands (rolls slower than N); rolling, any difference turns it (default "
                        "0)."),
         QStringLiteral("N")},
        {QStringLiteral("wheel-bias"),
         QStringLiteral("The left wheel runs PCT percent faster than told, so \"Go\" drifts "
                        "clockwise (default 0)."),
         QStringLiteral("PCT")},
        {QStringLiteral("motor-field"),
         QStringLiteral("Counts X,Y (x = s2, y = -s1) the motors add to the field per unit of "
                        "the mean wheel speed, either way round (default 0,0)."),
         QStringLiteral("X,Y")},
        {QStringLiteral("heading"), QStringLiteral("Starting heading in degrees (default 0)."),
         QStringLiteral("DEG")},
        {QStringLiteral("seed"), QStringLiteral("Seed for noise and garbage (default: random)."),
         QStringLiteral("N")},
        {QStringLiteral("silent"), QStringLiteral("Never answer.")},
        {QStringLiteral("reply-delay"), QStringLiteral("Hold every reply back MS milliseconds."),
         QStringLiteral("MS")},
        {QStringLiteral("baud-pace"),
         QStringLiteral("Receive and send no faster than 115200 baud 8N1 (86.8 us a byte).")},
        {QStringLiteral("garbage"),
         QStringLiteral("Send noise characters (never \"<\" or \">\") between replies.")},
        {QStringLiteral("replay"),
         QStringLiteral("Answer each sensor read with the next row of FILE, a recording made "
                        "by robot-compass --record: its heading, s1 and s2, in order; a row "
                        "without a reading gets no answer. After the last row the simulator "
                        "answers nothing more, like a robot that stopped answering."),
         QStringLiteral("FILE.csv")},
        {QStringLiteral("replay-loop"),
         QStringLiteral("With --replay: start again at the first row after the last.")},
        {QStringLiteral("sensor-fault"),
         QStringLiteral("The compass fails SECONDS after the first drive command: \"frozen\" "
                        "repeats its last reading, \"jumping\" reads a heading at random each "
                        "time, \"wrong-way\" turns the other way from the robot. The trace "
                        "has a \"fault\" line when it begins."),
         QStringLiteral("KIND,SECONDS")},
        {QStringLiteral("trace"),
         QStringLiteral("Log every command and reply on standard error, one line each: "
                        "microseconds on the monotonic clock, \"cmd\" or \"reply\", the "
                        "frame (the format of robot-compass --log); after every sensor read a "
                        "\"true\" line with the simulated robot's true heading in degrees; "
                        "first a \"robot\" line with its true turn rate, lag, dead band, wheel "
                        "bias, motors' field, field and offset.")},
    };
    parser.addOptions(options);

    SimOptionsResult result;
    // parse() reports an error and returns, where process() would print it and exit. It fails on
    // an unknown option or a missing value even when --help is present, but it does not look at
    // what the values mean: "--help --field abc" still shows the help.
    if (!parser.parse(arguments)) {
        result.text = parser.errorText();
        return result;
    }
    if (parser.isSet(helpOption)) {
        result.status = SimOptionsResult::Status::Help;
        result.text = parser.helpText();
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.status = SimOptionsResult::Status::Version;
        result.text = QStringLiteral("robot-sim %1\n").arg(QLatin1String(build_info::version));
        return result;
    }
    // Without this test a value put after a switch, as in "--trace 5", would be dropped without a
    // word. Only the first stray argument is named.
    if (!parser.positionalArguments().isEmpty()) {
        result.text = QStringLiteral("unexpected argument \"%1\"")
                          .arg(parser.positionalArguments().constFirst());
        return result;
    }

    // o refers into result, so values read before a complaint stay in result.options. A caller has
    // to go by the status, not by the options.
    SimOptions &o = result.options;
    try {
        if (parser.isSet(QStringLiteral("field")))
            o.model.fieldCounts = realValue(parser, QStringLiteral("field"), 0.0, 32767.0);
        if (parser.isSet(QStringLiteral("offset")))
            readOffset(parser, o.model);
        if (parser.isSet(QStringLiteral("noise")))
            o.model.noiseCounts =
                static_cast<int>(integerValue(parser, QStringLiteral("noise"), 0, 32767));
        if (parser.isSet(QStringLiteral("noise-sigma")))
            o.model.noiseSigma = realValue(parser, QStringLiteral("noise-sigma"), 0.0, 32767.0);
        if (parser.isSet(QStringLiteral("soft-iron")))
            readSoftIron(parser, o.model);
        if (parser.isSet(QStringLiteral("turn-rate")))
            o.model.turnRate = realValue(parser, QStringLiteral("turn-rate"), 0.0, 1000.0);
        if (parser.isSet(QStringLiteral("turn-lag")))
            o.model.turnLagMs = realValue(parser, QStringLiteral("turn-lag"), 0.0, 60000.0);
        if (parser.isSet(QStringLiteral("dead-band")))
            o.model.deadBand = realValue(parser, QStringLiteral("dead-band"), 0.0, 1000.0);
        // By the option's description, -100 percent leaves the left wheel standing; the range ends
        // there, so a bias cannot reverse it.
        if (parser.isSet(QStringLiteral("wheel-bias")))
            o.model.leftBiasPercent =
                realValue(parser, QStringLiteral("wheel-bias"), -100.0, 1000.0);
        // Uses the same form, limits and axes as --offset, but per unit of mean wheel speed.
        if (parser.isSet(QStringLiteral("motor-field"))) {
            const auto [x, y] = readPair(parser, QStringLiteral("motor-field"));
            o.model.motorFieldX = x;
            o.model.motorFieldY = y;
        }
        // The heading is stored as given: 450 stays 450 here and is not brought into 0 to 360.
        if (parser.isSet(QStringLiteral("heading")))
            o.model.startHeading = realValue(parser, QStringLiteral("heading"), -1e6, 1e6);
        // Without --seed the optional stays empty, which differs from seed 0: empty asks for a
        // random one, while 0 is a seed like any other.
        if (parser.isSet(QStringLiteral("seed")))
            o.seed = static_cast<std::uint32_t>(integerValue(
                parser, QStringLiteral("seed"), 0, std::numeric_limits<std::uint32_t>::max()));
        // The upper limit is ten minutes, in milliseconds.
        if (parser.isSet(QStringLiteral("reply-delay")))
            o.replyDelayMs =
                static_cast<int>(integerValue(parser, QStringLiteral("reply-delay"), 0, 600000));
        // An empty replayPath means that the model answers the sensor reads, so an empty file name
        // has to be refused here; otherwise --replay would be ignored without a complaint. Whether
        // the file can be read is not tested here.
        if (parser.isSet(QStringLiteral("replay"))) {
            o.replayPath = parser.value(QStringLiteral("replay"));
            if (o.replayPath.isEmpty())
                throw Complaint{QStringLiteral("--replay: the file name is empty")};
        }
        o.replayLoop = parser.isSet(QStringLiteral("replay-loop"));
        // Must come after --replay has been read, as it goes by replayPath. The order of the two
        // options on the command line does not matter.
        if (o.replayLoop && o.replayPath.isEmpty())
            throw Complaint{QStringLiteral("--replay-loop needs --replay FILE.csv")};
        // The reason comes from SensorFault::parse, which fills why only when it returns nothing.
        // The fault stored here has not started its clock; that waits for the first drive command.
        if (parser.isSet(QStringLiteral("sensor-fault"))) {
            QString why;
            const std::optional<SensorFault> fault =
                SensorFault::parse(parser.value(QStringLiteral("sensor-fault")), &why);
            if (!fault)
                throw Complaint{QStringLiteral("--sensor-fault: %1").arg(why)};
            o.sensorFault = *fault;
        }
        // As with --replay, an empty path already has a meaning, no symlink, so it cannot be taken
        // as a value.
        if (parser.isSet(QStringLiteral("link"))) {
            o.linkPath = parser.value(QStringLiteral("link"));
            if (o.linkPath.isEmpty())
                throw Complaint{QStringLiteral("--link: the path is empty")};
        }
    } catch (const Complaint &complaint) {
        // The status is still Error, its default, so setting the text is enough.
        result.text = complaint.text;
        return result;
    }
    // Switches have no value that could be wrong, so they are read outside the try. After a
    // complaint they keep their default, false.
    o.testMode = parser.isSet(QStringLiteral("test-mode"));
    o.silent = parser.isSet(QStringLiteral("silent"));
    o.baudPace = parser.isSet(QStringLiteral("baud-pace"));
    o.garbage = parser.isSet(QStringLiteral("garbage"));
    o.trace = parser.isSet(QStringLiteral("trace"));
    // Set last, so that Run is reported only once each value given has passed its check.
    result.status = SimOptionsResult::Status::Run;
    return result;
}
