/*
 * Checks the rules that turn pad readings into drive commands, with no SDL, event loop or real
 * clock. wheelsFor is tested as a plain function from one reading and the limits to two wheel
 * speeds. take is fed whole sequences, because its answer depends on the readings before and on
 * the time passed in. Commands are compared as text, with "-" where a reading gives none.
 */
#include "pad_drive.h"

#include <QTest>

using pad::Command;
using pad::Limits;
using pad::PadDrive;
using pad::State;
using pad::Wheels;

// Lets QVariant carry these types, which is how Qt Test stores the columns of its data tables.
Q_DECLARE_METATYPE(State)
Q_DECLARE_METATYPE(Wheels)

namespace {

// A reading with the enable button down. Axes are SDL's raw values, -32768 to 32767, and a
// negative y is forward.
State held(int x, int y) {
    State state;
    state.enable = true;
    state.stickX = x;
    state.stickY = y;
    return state;
}

QByteArray text(const std::optional<Command> &command) {
    if (!command)
        return "-";
    if (command->kind == Command::Kind::Stop)
        return "s";
    return QByteArray("=") + QByteArray::number(command->wheels.left) + "," +
           QByteArray::number(command->wheels.right);
}

} // namespace

class TestPadDrive : public QObject {
    Q_OBJECT
private slots:
    void wheels_data();
    void wheels();
    void commands_data();
    void commands();
    void noPadNoCommand();
};

// Each row gives a reading, the drive and turn limits, and the wheels expected. Where driving and
// turning add up beyond the larger limit, both wheels shrink in proportion: forward right is 10+4
// and 10-4, so 14 and 6, and times 10/14 that is 10 and 4.3, hence {10, 4}.
void TestPadDrive::wheels_data() {
    QTest::addColumn<State>("state");
    QTest::addColumn<int>("move");
    QTest::addColumn<int>("turn");
    QTest::addColumn<Wheels>("wheels");

    const auto dpad = [](bool up, bool down, bool left, bool right) {
        State state = held(0, 0);
        state.up = up;
        state.down = down;
        state.left = left;
        state.right = right;
        return state;
    };
    // Full travel gives exactly what the drive pad's buttons send.
    QTest::newRow("stick forward") << held(0, -32768) << 10 << 4 << Wheels{10, 10};
    // The positive end of an axis is one short of the negative end, yet it must still give full
    // speed.
    QTest::newRow("stick back") << held(0, 32767) << 10 << 4 << Wheels{-10, -10};
    QTest::newRow("stick left") << held(-32768, 0) << 10 << 4 << Wheels{-4, 4};
    QTest::newRow("stick right") << held(32767, 0) << 10 << 4 << Wheels{4, -4};
    // Both axes are a little off zero, as a stick at rest may be, and must not creep.
    QTest::newRow("resting off centre") << held(7000, -7900) << 10 << 4 << Wheels{0, 0};
    // Plain scaling would give 6.2. The 5 fits travel counted from the edge of a dead zone of
    // 8000: (20384 - 8000) / (32768 - 8000) is 0.5, times 10.
    QTest::newRow("half forward") << held(0, -20384) << 10 << 4 << Wheels{5, 5};
    // Forward and right at once: no wheel beyond the larger speed.
    QTest::newRow("forward right") << held(32767, -32768) << 10 << 4 << Wheels{10, 4};
    // Left on the stick always turns the robot's front to the left, backing too.
    QTest::newRow("back left") << held(-32768, 32767) << 10 << 4 << Wheels{-10, -4};
    QTest::newRow("panel's limits") << held(0, -32768) << 25 << 1 << Wheels{25, 25};
    QTest::newRow("panel's turn") << held(32767, 0) << 25 << 1 << Wheels{1, -1};
    QTest::newRow("d-pad up") << dpad(true, false, false, false) << 10 << 4 << Wheels{10, 10};
    QTest::newRow("d-pad down") << dpad(false, true, false, false) << 10 << 4 << Wheels{-10, -10};
    QTest::newRow("d-pad left") << dpad(false, false, true, false) << 10 << 4 << Wheels{-4, 4};
    // Up and down are both set here, and they cancel out.
    QTest::newRow("d-pad up and up") << dpad(true, true, false, false) << 10 << 4 << Wheels{0, 0};
    State both = dpad(false, false, false, true);
    both.stickY = -32768; // the d-pad wins over the stick
    QTest::newRow("d-pad over stick") << both << 10 << 4 << Wheels{4, -4};
}

void TestPadDrive::wheels() {
    QFETCH(State, state);
    QFETCH(int, move);
    QFETCH(int, turn);
    QFETCH(Wheels, wheels);
    // Limits takes the drive speed first, then the turn speed.
    const Wheels got = PadDrive::wheelsFor(state, Limits{move, turn});
    QCOMPARE(got.left, wheels.left);
    QCOMPARE(got.right, wheels.right);
}

void TestPadDrive::commands_data() {
    // A sequence of readings, 20 ms apart unless a step says otherwise, and the command
    // each one gives ("-" for none).
    QTest::addColumn<QList<std::optional<State>>>("readings");
    // May be shorter than the readings, even empty: commands() uses 20 ms for each one missing.
    QTest::addColumn<QList<int>>("gaps"); // ms before each reading
    QTest::addColumn<QByteArrayList>("commands");

    const State forward = held(0, -32768);
    // The stick stays fully forward, so only the enable button makes the difference.
    State released = forward;
    released.enable = false;
    State stopPressed = forward;
    stopPressed.stop = true;
    State idleStop;
    idleStop.stop = true;
    const State centre = held(0, 0);
    const State right = held(32767, 0);
    using L = QList<std::optional<State>>;
    using G = QList<int>;
    using C = QByteArrayList;

    // The repeated reading gives nothing, the release gives one stop, and the second released
    // reading gives nothing more.
    QTest::newRow("held, then let go")
        << L{forward, forward, released, released} << G{} << C{"=10,10", "-", "s", "-"};
    // With the enable button still held, a centred stick gives the stop command and not a drive at
    // zero speed.
    QTest::newRow("stick back to the middle")
        << L{forward, centre, centre} << G{} << C{"=10,10", "s", "-"};
    QTest::newRow("changes only") << L{forward, right, right, forward} << G{}
                                  << C{"=10,10", "=4,-4", "-", "=10,10"};
    QTest::newRow("stick without enable") << L{released, released} << G{} << C{"-", "-"};
    // Once A is up again the drive resumes by itself: the enable button was held all along and
    // need not be pressed anew.
    QTest::newRow("A stops, and holds it stopped")
        << L{forward, stopPressed, stopPressed, forward} << G{} << C{"=10,10", "s", "-", "=10,10"};
    // A sends a stop even when no drive is under way, but only once for each press.
    QTest::newRow("A while idle") << L{idleStop, idleStop, State{}} << G{} << C{"s", "-", "-"};
    // An empty reading means that there is no pad.
    QTest::newRow("unplugged") << L{forward, std::nullopt, std::nullopt} << G{}
                               << C{"=10,10", "s", "-"};
    QTest::newRow("plugged in again, held")
        << L{forward, std::nullopt, forward} << G{} << C{"=10,10", "s", "=10,10"};
    // The poll held up for longer than 0.5 s: the drive ends before anything else.
    QTest::newRow("no reading for 0.6 s")
        << L{forward, forward, forward} << G{0, 600, 20} << C{"=10,10", "s", "=10,10"};
    // Exactly 500 ms still counts as in time; only a longer gap ends the drive.
    QTest::newRow("no reading for 0.5 s") << L{forward, forward} << G{0, 500} << C{"=10,10", "-"};
    // With no drive under way there is nothing to stop, so a long gap does not hold up the first
    // command.
    QTest::newRow("stale while idle") << L{released, forward} << G{0, 900} << C{"-", "=10,10"};
}

void TestPadDrive::commands() {
    QFETCH(QList<std::optional<State>>, readings);
    QFETCH(QList<int>, gaps);
    QFETCH(QByteArrayList, commands);
    // One object takes the whole sequence, since what it last sent decides what the next reading
    // gives.
    PadDrive drive;
    qint64 now = 1000;
    QByteArrayList got;
    for (int i = 0; i < readings.size(); ++i) {
        // With gaps of 0, 600 and 20 the readings come at 1000, 1600 and 1620.
        now += i < gaps.size() ? gaps[i] : 20;
        got.append(text(drive.take(readings[i], Limits{10, 4}, now)));
    }
    QCOMPARE(got, commands);
}

void TestPadDrive::noPadNoCommand() {
    PadDrive drive;
    QVERIFY(!drive.take(std::nullopt, Limits{10, 4}, 0));
    QVERIFY(!drive.driving());
    // A drive that could not be sent (no link) is not tried again while the enable button
    // stays held: only once it has been let go and pressed anew.
    QCOMPARE(text(drive.take(held(0, -32768), Limits{10, 4}, 20)), QByteArray("=10,10"));
    // Drops the drive just given, as when it could not be sent. Unlike after an unplugged pad,
    // holding the button is then not enough to drive again.
    drive.forget();
    QCOMPARE(text(drive.take(held(0, -32768), Limits{10, 4}, 40)), QByteArray("-"));
    QCOMPARE(text(drive.take(held(0, -32768), Limits{10, 4}, 60)), QByteArray("-"));
    State letGo = held(0, -32768);
    letGo.enable = false;
    // No "s" on this release: after forget() no drive counts as under way.
    QCOMPARE(text(drive.take(letGo, Limits{10, 4}, 80)), QByteArray("-"));
    QCOMPARE(text(drive.take(held(0, -32768), Limits{10, 4}, 100)), QByteArray("=10,10"));
}

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestPadDrive)
#include "test_pad_drive.moc"
