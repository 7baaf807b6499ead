/*
 * Turns a compass calibration into a text file of "key value ..." lines and back, refusing values
 * that no sensor could need. Saving checks the offset and matrix ranges, builds the text and
 * replaces the file in one step. Loading reads a file of limited size and parses it line by line
 * into a local record, which is handed out only if the whole text passes. The parsing helpers
 * report a bad line by throwing Malformed, which parseCalibration() catches and turns into the
 * error text, so callers see either a record or a reason. The keys and the order of the numbers
 * after them are the contract between calibrationText() and the parser: change both together.
 */
#include "calibration_file.h"

#include "safe_file.h"

#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>
#include <cmath>

namespace calib {

namespace {

const QString kHeader = QStringLiteral("# robot-compass calibration");
constexpr int kFormat = 1;

// Fifteen significant digits keep the file readable: 0.1 is written as 0.1, not as
// 0.10000000000000001. A value read back may therefore differ from the saved one in its last bits.
QString num(double value) {
    return QString::number(value, 'g', 15); // always "." and no group separators
}

} // namespace

// These names go into the file's "verdict" line. There is no default case, so a compiler that
// checks switches can point out a verdict without a name; a value that no case covers gives a null
// string.
QString verdictName(Verdict v) {
    switch (v) {
    case Verdict::NotEnoughData:
        return QStringLiteral("not-enough-data");
    case Verdict::CoverageTooLow:
        return QStringLiteral("coverage-too-low");
    case Verdict::TooScattered:
        return QStringLiteral("too-scattered");
    case Verdict::Saturated:
        return QStringLiteral("saturated");
    case Verdict::Good:
        return QStringLiteral("good");
    case Verdict::GoodWithSoftIron:
        return QStringLiteral("good-with-soft-iron");
    }
    return QString();
}

namespace {

// A 16-bit sensor reads from -32768 to 32767, so no centre of its readings, and no offset
// that brings one back to zero, lies beyond twice that range. The soft-iron matrix rescales an
// ellipse onto a circle of its mean radius: its entries are about the square root of the
// axis ratio, so 100 allows an ellipse 10,000 times longer than wide, far beyond any
// sensor's; larger values only come from a damaged file, and would turn every reading into
// infinity or zero.
constexpr double kMaxOffset = 65536;
constexpr double kMaxGain = 100;

// Carries the message for the user from any depth of the parser to the one catch in
// parseCalibration(); it does not leave this file.
struct Malformed {
    QString text;
};

// Gives the first reason why the offset or the matrix cannot be accepted, or an empty string if
// both can. Saving and loading share it, so both keep the same limits. The comparisons are written
// as !(x <= limit) because a NaN fails every comparison: x > limit would let it through.
QString outOfRange(const CalibrationRecord &r) {
    for (const double v : {r.offset.x, r.offset.y})
        if (!(std::abs(v) <= kMaxOffset))
            return QStringLiteral("the offset %1 is beyond \u00B1%2 counts, more than a 16-bit "
                                  "sensor can need")
                .arg(num(v))
                .arg(kMaxOffset);
    for (const double v : {r.softIron.xx, r.softIron.xy, r.softIron.yx, r.softIron.yy})
        if (!(std::abs(v) <= kMaxGain))
            return QStringLiteral("the soft-iron matrix entry %1 is beyond \u00B1%2, more than "
                                  "any sensor's distortion can need")
                .arg(num(v))
                .arg(kMaxGain);
    return QString();
}

// The numbers after a key, exactly count of them, each finite.
std::vector<double> numbers(const QStringList &words, int count, int line) {
    // The key is a word too: "offset 12 -7" is three words for a count of 2. Extra numbers are
    // refused just as missing ones are.
    if (words.size() != count + 1)
        throw Malformed{QStringLiteral("line %1: \"%2\" needs %3 number(s)")
                            .arg(line)
                            .arg(words.first())
                            .arg(count)};
    std::vector<double> values;
    for (int i = 1; i <= count; ++i) {
        bool ok = false;
        const double v = words[i].toDouble(&ok); // the C locale: "." only
        if (!ok || !std::isfinite(v))
            throw Malformed{QStringLiteral("line %1: \"%2\" is not a number (use \".\" as the "
                                           "decimal point)")
                                .arg(line)
                                .arg(words[i])};
        values.push_back(v);
    }
    return values;
}

// A learned value: finite, from lo to hi; a speed is also whole.
double learnedValue(const QStringList &words, int index, double lo, double hi, int line,
                    bool whole = false) {
    bool ok = false;
    const double v = words[index].toDouble(&ok);
    // Both ends of the range are allowed. The whole-number test comes before the callers cast to
    // int, so the cast drops nothing: a speed of 40.5 lies between -1000 and 1000 but is refused,
    // while 40.0 passes.
    if (!ok || !std::isfinite(v) || v < lo || v > hi || (whole && v != std::floor(v)))
        throw Malformed{
            QStringLiteral("line %1: \"%2\" after \"%3\" is not %4 from %5 to %6")
                .arg(line)
                .arg(words[index], words.first(),
                     whole ? QStringLiteral("a whole number") : QStringLiteral("a number"))
                .arg(lo)
                .arg(hi)};
    return v;
}

// The "learned-..." lines; other such keys (from a newer program) are skipped.
void readLearned(const QStringList &words, int line, std::optional<LearnedRobot> &learned) {
    const QString &key = words.first();
    // count is how many numbers follow the key, without the key itself: "learned-motors" with 6 is
    // a line of seven words.
    struct Key {
        const char *name;
        int count;
    };
    static const Key keys[] = {
        {"learned-turn-rate", 1},   {"learned-rate", 2},  {"learned-start", 3},
        {"learned-lag-seconds", 1}, {"learned-coast", 2}, {"learned-noise-degrees", 1},
        {"learned-motors", 6},      {"learned-took", 2},  {"learned-wheel-bias", 1}};
    const Key *known = nullptr;
    for (const Key &k : keys)
        if (key == QLatin1String(k.name))
            known = &k;
    // Leaving before learned is created matters: a file whose only learned keys are unknown ones
    // still counts as having no learned robot, and the turn-rate check at the end of parsing does
    // not apply to it.
    if (!known)
        return;
    numbers(words, known->count, line); // the count, and each a finite number
    // The first known key creates the learned robot and later lines fill in the same one, so the
    // lines may come in any order.
    if (!learned)
        learned = LearnedRobot{};
    LearnedRobot &l = *learned;
    constexpr double kMaxRate = 10000; // degrees a second per unit: far beyond any robot
    constexpr double kMaxSeconds = 600;
    // Index 1 is the first number, as words[0] is the key.
    const auto v = [&](int i, double lo, double hi, bool whole = false) {
        return learnedValue(words, i, lo, hi, line, whole);
    };
    if (key == QLatin1String("learned-turn-rate")) {
        // Zero passes here but not the final check in parseCalibration(), which wants a rate above
        // zero.
        l.ratePerUnit = v(1, 0, kMaxRate);
    } else if (key == QLatin1String("learned-rate")) {
        // This key may be repeated, each line adding one entry, so a damaged file could grow the
        // list; the 65th line is refused. The keys that set single values simply overwrite what an
        // earlier line gave.
        if (l.rates.size() >= 64)
            throw Malformed{QStringLiteral("line %1: more than 64 learned rates").arg(line)};
        // The speed keeps its sign but the rate may not be negative: "learned-rate -200 0.35"
        // becomes speed -200 with 0.35 per unit.
        l.rates.push_back({static_cast<int>(v(1, -1000, 1000, true)), v(2, 0, kMaxRate)});
    } else if (key == QLatin1String("learned-start")) {
        l.startSpeed = static_cast<int>(v(1, 1, 1000, true));
        l.startSeconds = v(2, 0, kMaxSeconds);
        l.deadBand = v(3, 0, 2000);
    } else if (key == QLatin1String("learned-lag-seconds")) {
        l.lagSeconds = v(1, 0, kMaxSeconds);
    } else if (key == QLatin1String("learned-coast")) {
        l.coastDegrees = v(1, -3600, 3600);
        l.coastSeconds = v(2, 0, kMaxSeconds);
    } else if (key == QLatin1String("learned-noise-degrees")) {
        l.noiseDegrees = v(1, 0, 180);
    } else if (key == QLatin1String("learned-motors")) {
        // The order is the one calibrationText() writes: share, degrees, forward x y, back x y.
        // Swapping two of the last four would go unnoticed, as they share one range.
        l.motorShare = v(1, 0, 1000);
        l.motorDegrees = v(2, -180, 180);
        l.motorForwardX = v(3, -kMaxOffset, kMaxOffset);
        l.motorForwardY = v(4, -kMaxOffset, kMaxOffset);
        l.motorBackX = v(5, -kMaxOffset, kMaxOffset);
        l.motorBackY = v(6, -kMaxOffset, kMaxOffset);
    } else if (key == QLatin1String("learned-wheel-bias")) {
        // The bias is L - R per unit of the speed both wheels are told: 0.05 at a speed of 200
        // stands for a difference of 10.
        l.wheelBias = v(1, -2, 2);
    } else if (key == QLatin1String("learned-took")) {
        l.seconds = v(1, 0, kMaxSeconds);
        l.turns = v(2, 0, 1000);
    }
}

} // namespace

// Writes the "#" lines for people only, as the parser skips them; even the header is not checked
// on loading, where the "format" line identifies the file. Optional figures that are missing get
// no line, rather than a 0 that would look measured.
QString calibrationText(const CalibrationRecord &r) {
    QString text;
    QTextStream out(&text);
    out << kHeader << '\n';
    out << "format " << kFormat << '\n';
    // UTC in ISO form has no spaces, so the parser finds the whole time in the one word after the
    // key.
    out << "made " << r.made.toUTC().toString(Qt::ISODate) << '\n';
    out << "device " << r.device << '\n';
    out << "# added to the raw vector: the \"+dx\" and \"+dy\" offsets\n";
    out << "offset " << num(r.offset.x) << ' ' << num(r.offset.y) << '\n';
    out << "# applied after the offsets when soft-iron is on: xx xy yx yy\n";
    // Row by row, so a matrix that changes nothing reads "1 0 0 1".
    out << "soft-iron-matrix " << num(r.softIron.xx) << ' ' << num(r.softIron.xy) << ' '
        << num(r.softIron.yx) << ' ' << num(r.softIron.yy) << '\n';
    out << "soft-iron " << (r.softIronOn ? "on" : "off") << '\n';
    if (const auto &f = r.figures) {
        out << "# figures of the fit, for the record (not read back)\n";
        out << "samples " << f->samples << '\n';
        if (f->circle)
            out << "circle " << num(f->circle->centre.x) << ' ' << num(f->circle->centre.y) << ' '
                << num(f->circle->radius) << '\n';
        if (f->ellipse)
            out << "ellipse " << num(f->ellipse->centre.x) << ' ' << num(f->ellipse->centre.y)
                << ' ' << num(f->ellipse->major) << ' ' << num(f->ellipse->minor) << ' '
                << num(f->ellipse->angle) << '\n';
        // Coverage and the residuals are held as fractions and written as percentages: 0.85
        // becomes 85.
        out << "coverage-percent " << num(f->coverage * 100) << '\n';
        out << "largest-gap-degrees " << num(f->largestGap) << '\n';
        if (f->residual)
            out << "residual-percent " << num(*f->residual * 100) << '\n';
        if (f->ellipseResidual)
            out << "ellipse-residual-percent " << num(*f->ellipseResidual * 100) << '\n';
        if (f->ellipse)
            out << "axis-ratio " << num(f->ellipse->axisRatio()) << '\n';
        if (f->errorHardOnly)
            out << "error-hard-iron-degrees " << num(*f->errorHardOnly) << '\n';
        if (f->errorHardSoft)
            out << "error-hard-soft-iron-degrees " << num(*f->errorHardSoft) << '\n';
        out << "verdict " << verdictName(f->verdict) << '\n';
    }
    if (const auto &l = r.learned) {
        out << "# how the robot moves, as learned: degrees a second per unit of L - R\n";
        out << "learned-turn-rate " << num(l->ratePerUnit) << '\n';
        for (const LearnedRobot::Rate &rate : l->rates)
            out << "learned-rate " << rate.speed << ' ' << num(rate.perUnit) << '\n';
        out << "# smallest turn speed that starts it, seconds held, dead band (L - R)\n";
        out << "learned-start " << l->startSpeed << ' ' << num(l->startSeconds) << ' '
            << num(l->deadBand) << '\n';
        out << "learned-lag-seconds " << num(l->lagSeconds) << '\n';
        out << "learned-coast " << num(l->coastDegrees) << ' ' << num(l->coastSeconds) << '\n';
        out << "learned-noise-degrees " << num(l->noiseDegrees) << '\n';
        out << "# share, degrees, forward x y, back x y per unit of wheel speed\n";
        out << "learned-motors " << num(l->motorShare) << ' ' << num(l->motorDegrees) << ' '
            << num(l->motorForwardX) << ' ' << num(l->motorForwardY) << ' ' << num(l->motorBackX)
            << ' ' << num(l->motorBackY) << '\n';
        out << "# the wheels' bias: L - R per unit of the speed both are told (+ left faster)\n";
        out << "learned-wheel-bias " << num(l->wheelBias) << '\n';
        out << "learned-took " << num(l->seconds) << ' ' << num(l->turns) << '\n';
    }
    // The stream is still alive when text is returned, so it is flushed here rather than left to
    // its destructor.
    out.flush();
    return text;
}

// Lines may come in any order, and a repeated key that sets a value overwrites the earlier one.
// Unknown keys are passed over, which is also how the figures written for the record are ignored.
// The result holds either a record or an error.
ParsedCalibration parseCalibration(const QString &text) {
    ParsedCalibration parsed;
    CalibrationRecord r;
    std::optional<LearnedRobot> learned;
    bool haveFormat = false, haveOffset = false;
    try {
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const int line = i + 1;
            // Trimming also removes the carriage return of a file with Windows line ends. What is
            // left is not empty, so words below has at least its key.
            const QString trimmed = lines[i].trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
                continue;
            // Words are apart by any white space: spaces, tabs.
            static const QRegularExpression space(QStringLiteral("\\s+"));
            const QStringList words = trimmed.split(space, Qt::SkipEmptyParts);
            const QString &key = words.first();
            if (key == QLatin1String("format")) {
                // Compared as text, so only the exact word "1" is accepted; "1.0" or "01" is not.
                // A change of kFormat makes files with the old number unreadable.
                if (words.size() != 2 || words[1] != QString::number(kFormat))
                    throw Malformed{QStringLiteral("line %1: format \"%2\" is not one this "
                                                   "program reads (it reads format %3)")
                                        .arg(line)
                                        .arg(words.mid(1).join(QLatin1Char(' ')))
                                        .arg(kFormat)};
                haveFormat = true;
            } else if (key == QLatin1String("offset")) {
                const auto v = numbers(words, 2, line);
                r.offset = {v[0], v[1]};
                // Checked at once rather than after the loop so that the message can name the
                // line. The matrix in r is checked along with it: it holds its default or values
                // that have already passed.
                if (const QString why = outOfRange(r); !why.isEmpty())
                    throw Malformed{QStringLiteral("line %1: %2").arg(line).arg(why)};
                haveOffset = true;
            } else if (key == QLatin1String("soft-iron-matrix")) {
                const auto v = numbers(words, 4, line);
                r.softIron = {v[0], v[1], v[2], v[3]};
                if (const QString why = outOfRange(r); !why.isEmpty())
                    throw Malformed{QStringLiteral("line %1: %2").arg(line).arg(why)};
                // A determinant near zero means the matrix maps the plane onto a line, losing the
                // heading: 1 2 2 4 gives 1 * 4 - 2 * 2 = 0 and is refused. The negated comparison
                // refuses a NaN as well.
                if (!(std::abs(r.softIron.determinant()) > 1e-9))
                    throw Malformed{QStringLiteral("line %1: the soft-iron matrix is singular "
                                                   "(it would flatten every reading)")
                                        .arg(line)};
            } else if (key == QLatin1String("soft-iron")) {
                if (words.size() != 2 ||
                    (words[1] != QLatin1String("on") && words[1] != QLatin1String("off")))
                    throw Malformed{
                        QStringLiteral("line %1: soft-iron is \"on\" or \"off\"").arg(line)};
                r.softIronOn = words[1] == QLatin1String("on");
            } else if (key.startsWith(QLatin1String("learned-"))) {
                readLearned(words, line, learned);
            } else if (key == QLatin1String("made")) {
                // A missing or unreadable time is no error: value(1) is empty when the word is
                // absent, and made is then an invalid date.
                r.made = QDateTime::fromString(words.value(1), Qt::ISODate);
            } else if (key == QLatin1String("device")) {
                // Taken from the line and not from words, so that a name with spaces inside stays
                // as written: "device my  robot" keeps both spaces.
                r.device = trimmed.mid(key.size()).trimmed();
            }
        }
        // These checks wait until every line has been read because no order is required of the
        // keys.
        if (!haveFormat)
            throw Malformed{QStringLiteral("not a robot-compass calibration file (no \"format\" "
                                           "line)")};
        if (!haveOffset)
            throw Malformed{QStringLiteral("the file has no \"offset\" line")};
        // Applies only if a known learned line was seen; a file without any is accepted, with no
        // learned robot.
        if (learned && !(learned->ratePerUnit > 0))
            throw Malformed{QStringLiteral("the learned robot has no \"learned-turn-rate\" "
                                           "above zero")};
        r.learned = learned;
    } catch (const Malformed &m) {
        // The half-filled r is dropped here, so a caller cannot pick up values from a file that
        // failed further down.
        parsed.error = m.text;
        return parsed;
    }
    parsed.record = r;
    return parsed;
}

// The checks run before anything is opened, so a refused record or target leaves an existing file
// as it was. error must point to a string, as the failures write to it without a test.
bool saveCalibration(const QString &path, const CalibrationRecord &record, QString *error) {
    if (const QString why = outOfRange(record); !why.isEmpty()) {
        *error = QStringLiteral("%1: it would not load again").arg(why);
        return false;
    }
    // A device or a pipe at that name would be replaced by the saved file.
    if (!safefile::saveTargetAllowed(path, error))
        return false;
    // Written whole or not at all: an old calibration is never left half overwritten.
    QSaveFile file(path);
    // The steps run in order and stop at the first failure. Until commit() succeeds the text is
    // only in a temporary file, which QSaveFile discards when it is destroyed, and the old
    // calibration stays in place.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text) ||
        file.write(calibrationText(record).toUtf8()) < 0 || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// The size limit is applied by the read itself, before any parsing. A failed read returns its own
// reason as it is, while a parsing error gets the path put in front, since parseCalibration() sees
// only text and can name a line but not the file.
ParsedCalibration loadCalibration(const QString &path) {
    // A calibration is a few hundred bytes; anything much larger is not one.
    constexpr qint64 kMaxBytes = 64 * 1024;
    QByteArray bytes;
    QString error;
    if (!safefile::readRegular(path, kMaxBytes, &bytes, &error))
        return {std::nullopt, error};
    ParsedCalibration parsed = parseCalibration(QString::fromUtf8(bytes));
    if (!parsed.record)
        parsed.error = QStringLiteral("%1: %2").arg(path, parsed.error);
    return parsed;
}

} // namespace calib
