/*
 * Answers the simulated robot's commands. handle() takes one body without its outer brackets, has
 * classify() name its kind, acts on the robot model and returns the framed reply; an empty result
 * means that the robot stays silent. Sensor reads draw on a replayed recording when one is set,
 * otherwise on the model, whose sample a sensor fault may alter. A separate table describes the
 * commands in words and plays no part in the dispatch.
 */
#include "robot_protocol.h"

#include <QRegularExpression>

namespace {
const QRegularExpression &drivePattern() {
    // At most nine digits keeps each number within an int (999999999 is below 2147483647), so
    // toInt() in handle() cannot overflow.
    static const QRegularExpression re(QStringLiteral("^=(-?[0-9]{1,9}),(-?[0-9]{1,9})$"));
    return re;
}

bool isSetting(const QByteArray &body) {
    static const QByteArray settings[] = {".rT=10", ".rI=10", ".qX=2", ".qT=10",
                                          ".rT=3",  ".r+=5",  ".r+=2"};
    for (const QByteArray &s : settings) {
        if (body == s)
            return true;
    }
    return false;
}

void appendHexByte(QByteArray &out, unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}
} // namespace

// The three 16-bit values go out high byte first, negative ones as two's complement. A heading of
// 2713 tenths, s1 = -25 and s2 = 300 give "i:0A 99 FF E7 01 2C"; handle() adds the angle brackets.
QByteArray encodeSensorBody(const SensorSample &sample) {
    const unsigned heading = static_cast<unsigned>(sample.headingTenths) & 0xFFFF;
    const unsigned s1 = static_cast<std::uint16_t>(sample.s1);
    const unsigned s2 = static_cast<std::uint16_t>(sample.s2);
    const unsigned bytes[] = {heading >> 8, heading & 0xFF, s1 >> 8, s1 & 0xFF, s2 >> 8, s2 & 0xFF};

    QByteArray body("i:");
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            body += ' ';
        appendHexByte(body, bytes[i]);
    }
    return body;
}

// classify() does not read this list, so a new command needs an entry here and a test there; the
// setting bodies likewise stand both here and in isSetting().
const QList<RobotProtocol::Command> &RobotProtocol::commands() {
    static const QList<Command> list = {
        {Kind::Greeting,
         {"t"},
         QStringLiteral("<ok robot-sim>"),
         QStringLiteral("greeting; <test robot-sim> with --test-mode")},
        {Kind::Setting,
         {".rT=10", ".rI=10", ".qX=2", ".qT=10", ".rT=3", ".r+=5", ".r+=2"},
         QStringLiteral("<ok>"),
         QStringLiteral("the opening and closing settings; accepted, change nothing")},
        {Kind::Stop, {"s"}, QStringLiteral("<ok>"), QStringLiteral("stops both wheels")},
        {Kind::Drive,
         {"=10,10", "=-4,4"},
         QStringLiteral("<ok>"),
         QStringLiteral("=L,R sets the left and right wheel speeds (whole numbers); the "
                        "heading turns at --turn-rate times L - R degrees a second")},
        {Kind::SensorSelect,
         {"[iC0=2]"},
         QStringLiteral("<ok>"),
         QStringLiteral("selects the compass sensor (on the wire [[iC0=2]])")},
        {Kind::SensorRead,
         {"[iC0?6]"},
         QStringLiteral("<i:HH HH HH HH HH HH>"),
         QStringLiteral("reads it (on the wire [[iC0?6]]): heading in tenths of a degree, then "
                        "s1 and s2, 16-bit two's complement, high byte first; with --replay the "
                        "next recorded row's")},
        {Kind::Unknown, {}, QStringLiteral("<? unknown>"), QStringLiteral("nothing")},
    };
    return list;
}

QString RobotProtocol::commandsText() {
    QString text;
    for (const Command &command : commands()) {
        QStringList bodies;
        for (const QByteArray &body : command.bodies)
            bodies += QString::fromLatin1(body);
        if (bodies.isEmpty())
            bodies += QStringLiteral("anything else");
        text += QStringLiteral("  %1  -> %2\n").arg(bodies.join(QLatin1Char(' ')), command.reply);
        // The effect wrapped at 80 columns under the bodies.
        QString line = QStringLiteral("      ");
        for (const QString &word : command.effect.split(QLatin1Char(' '))) {
            // The 1 is the space before the word. A line of 74 characters takes a word of 5 (80 in
            // all), but a word of 6 starts a new line.
            if (line.size() + word.size() + 1 > 80) {
                text += line + QLatin1Char('\n');
                line = QStringLiteral("      ");
            }
            line += (line.trimmed().isEmpty() ? QString() : QStringLiteral(" ")) + word;
        }
        text += line + QLatin1Char('\n');
    }
    return text;
}

// The fixed bodies must match exactly: ".rT=11" is no setting, and "=4" lacks the second speed of
// a drive command, so both come out as Unknown. The sensor bodies still carry the inner pair of
// brackets.
RobotProtocol::Kind RobotProtocol::classify(const QByteArray &body) {
    if (body == "t")
        return Kind::Greeting;
    if (body == "s")
        return Kind::Stop;
    if (body == "[iC0=2]")
        return Kind::SensorSelect;
    if (body == "[iC0?6]")
        return Kind::SensorRead;
    if (isSetting(body))
        return Kind::Setting;
    if (drivePattern().match(QString::fromLatin1(body)).hasMatch())
        return Kind::Drive;
    return Kind::Unknown;
}

QByteArray RobotProtocol::truthText() const {
    const ModelSettings &m = model_.settings();
    const auto n = [](double v) { return QByteArray::number(v, 'g', 10); };
    return "turn-rate " + n(m.turnRate) + " turn-lag-ms " + n(m.turnLagMs) + " dead-band " +
           n(m.deadBand) + " wheel-bias " + n(m.leftBiasPercent) + " motor-field " +
           n(m.motorFieldX) + "," + n(m.motorFieldY) + " field " + n(m.fieldCounts) + " offset " +
           n(m.offsetX) + "," + n(m.offsetY);
}

QByteArray RobotProtocol::handle(const QByteArray &body, double now) {
    // The last row is still answered; after it every command meets silence, a stop included, and
    // the model is left as it was.
    if (replay_ && replay_->ended())
        return {}; // like a robot that has stopped answering
    switch (classify(body)) {
    case Kind::Greeting:
        return testMode_ ? "<test robot-sim>" : "<ok robot-sim>";
    case Kind::Stop:
        model_.stop(now);
        return "<ok>";
    case Kind::Drive: {
        // classify() reports only the kind, so the pattern runs again to capture the two speeds.
        const auto m = drivePattern().match(QString::fromLatin1(body));
        model_.setWheels(m.captured(1).toInt(), m.captured(2).toInt(), now);
        if (fault_)
            fault_->driveCommanded(now);
        return "<ok>";
    }
    case Kind::Setting:
    case Kind::SensorSelect:
        // Changes no wheel speed; the model is only brought up to now.
        model_.advanceTo(now);
        return "<ok>";
    case Kind::SensorRead:
        // A replayed read bypasses the model, which is neither advanced nor measured, and
        // trueHeading_ keeps its earlier value.
        if (replay_) {
            const std::optional<ReplayScript::Row> row = replay_->next();
            if (!row || !row->reading)
                return {};
            SensorSample sample;
            sample.headingTenths = row->headingTenths;
            sample.s1 = row->s1;
            sample.s2 = row->s2;
            return "<" + encodeSensorBody(sample) + ">";
        }
        {
            // sense() advances the model to now, so heading() afterwards belongs to this very
            // sample. trueHeading_ takes it from the model, untouched by the noise and by whatever
            // the fault does to the sample.
            SensorSample sample = model_.sense(now);
            trueHeading_ = model_.heading();
            if (fault_)
                sample = fault_->read(sample, model_.heading(), model_.settings(), now);
            return "<" + encodeSensorBody(sample) + ">";
        }
    case Kind::Unknown:
        break;
    }
    return "<? unknown>";
}
