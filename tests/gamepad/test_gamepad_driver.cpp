/*
 * Runs GamepadDriver against SDL itself and a virtual pad, with no window or link. The driver asks
 * its hooks for the speed limits and hands them each command, which Sent writes down with the
 * time. The tests change the pad, let the event loop run so that the driver polls, and compare the
 * whole list of commands so far. The driver comes before the pad, since its constructor starts the
 * SDL subsystem the pad needs.
 */
#include "gamepad_driver.h"
#include "virtual_pad.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <csignal>

namespace {

// What the driver sent, as the wire would carry it, and when.
struct Sent {
    QByteArrayList commands;
    QElapsedTimer clock;
    // Milliseconds on clock at the latest command, -1 until there is one.
    qint64 lastAt = -1;

    // The send hook keeps a pointer to this object, so a Sent must outlive its driver; the tests
    // declare it first. Calling this also starts the clock that lastAt is read from.
    GamepadDriver::Hooks hooks(pad::Limits limits = {10, 4}) {
        clock.start();
        GamepadDriver::Hooks hooks;
        hooks.limits = [limits] { return limits; };
        hooks.send = [this](const pad::Command &command) {
            commands.append(command.kind == pad::Command::Kind::Stop
                                ? QByteArray("s")
                                : "=" + QByteArray::number(command.wheels.left) + "," +
                                      QByteArray::number(command.wheels.right));
            lastAt = clock.elapsed();
            // Tells the driver that the command went out, as with an open link.
            return true;
        };
        return hooks;
    }
};

// Does nothing: only its address matters, to tell whether the handler is still in place.
void programsOwnHandler(int) {}

} // namespace

class TestGamepadDriver : public QObject {
    Q_OBJECT
private slots:
    void sdlRunsOnlyWhileADriverLives();
    void keepsTheProgramsSignalHandlers();
    void namesThePad();
    void everyWayOfLettingGoStops_data();
    void everyWayOfLettingGoStops();
    void finishStopsADriveUnderWay();
};

void TestGamepadDriver::sdlRunsOnlyWhileADriverLives() {
    QCOMPARE(SDL_WasInit(SDL_INIT_EVERYTHING), Uint32(0));
    Sent sent;
    {
        GamepadDriver driver(sent.hooks());
        QVERIFY2(driver.error().isEmpty(), qPrintable(driver.error()));
        QVERIFY(SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0);
    }
    QCOMPARE(SDL_WasInit(SDL_INIT_GAMECONTROLLER), Uint32(0));
    // SDL starts the joystick part along with the game controller part, so both must be down
    // again.
    QCOMPARE(SDL_WasInit(SDL_INIT_JOYSTICK), Uint32(0));
}

void TestGamepadDriver::keepsTheProgramsSignalHandlers() {
    // SDL takes SIGINT and SIGTERM where they are left at their default unless told not to;
    // the program answers them itself, and a pad turned on before its handlers are in place
    // must not leave SDL's there.
    for (const bool ownFirst : {false, true}) {
        // The first round leaves the signals at their default, the case in which SDL would step
        // in; the second has a handler installed before the driver starts.
        struct sigaction own {};
        own.sa_handler = ownFirst ? programsOwnHandler : SIG_DFL;
        sigemptyset(&own.sa_mask);
        struct sigaction oldInt {
        }, oldTerm{};
        QCOMPARE(sigaction(SIGINT, &own, &oldInt), 0);
        QCOMPARE(sigaction(SIGTERM, &own, &oldTerm), 0);
        Sent sent;
        {
            GamepadDriver driver(sent.hooks());
            QVERIFY(driver.error().isEmpty());
            for (int signal : {SIGINT, SIGTERM}) {
                struct sigaction now {};
                // With no new action given, sigaction only reports the current one. It is asked
                // while the driver lives, when SDL's handlers would be in place.
                QCOMPARE(sigaction(signal, nullptr, &now), 0);
                QVERIFY2(now.sa_handler == own.sa_handler, strsignal(signal));
            }
        }
        // Puts back what was there before the round, so that neither the next round nor the test
        // framework is left with these handlers.
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGTERM, &oldTerm, nullptr);
    }
}

void TestGamepadDriver::namesThePad() {
    Sent sent;
    GamepadDriver driver(sent.hooks());
    QSignalSpy changed(&driver, &GamepadDriver::padChanged);
    QVERIFY(driver.padName().isEmpty());
    {
        VirtualPad pad("Kestro Test Pad");
        QVERIFY2(pad.isValid(), qPrintable(pad.error()));
        QTRY_COMPARE(driver.padName(), QStringLiteral("Kestro Test Pad"));
        pad.unplug();
        QTRY_VERIFY(driver.padName().isEmpty());
    }
    // One change for the name appearing and one for it going; polls in between must not signal
    // again.
    QCOMPARE(changed.size(), 2);
    QVERIFY(sent.commands.isEmpty()); // a pad plugged in and out drives nothing
}

void TestGamepadDriver::everyWayOfLettingGoStops_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("enable button let go") << "enable";
    QTest::newRow("A pressed") << "stop";
    QTest::newRow("stick back to the middle") << "centre";
    QTest::newRow("pad unplugged") << "unplug";
    QTest::newRow("no reading for 0.7 s") << "stall";
}

void TestGamepadDriver::everyWayOfLettingGoStops() {
    QFETCH(QString, way);
    Sent sent;
    GamepadDriver driver(sent.hooks());
    VirtualPad pad;
    QVERIFY2(pad.isValid(), qPrintable(pad.error()));
    // The driver finds the pad only while the event loop runs; until it has a name, the readings
    // below would prove nothing.
    QTRY_VERIFY(!driver.padName().isEmpty());
    // The stick alone drives nothing; with the enable button held it drives.
    pad.stick(0, -32768);
    QTest::qWait(100);
    QVERIFY(sent.commands.isEmpty());
    pad.enable(true);
    QTRY_COMPARE(sent.commands, QByteArrayList({"=10,10"}));
    QTest::qWait(100);
    QCOMPARE(sent.commands, QByteArrayList({"=10,10"})); // held still: nothing more
    QVERIFY(driver.driving());

    // Taken on the same clock as lastAt, so that their difference is the delay from letting go to
    // the stop.
    const qint64 at = sent.clock.elapsed();
    if (way == QLatin1String("enable"))
        pad.enable(false);
    else if (way == QLatin1String("stop"))
        pad.button(SDL_CONTROLLER_BUTTON_A, true);
    else if (way == QLatin1String("centre"))
        pad.stick(0, 0);
    else if (way == QLatin1String("unplug"))
        pad.unplug();
    else
        QThread::msleep(700); // the thread held up: no poll reads the pad meanwhile
    QTRY_COMPARE(sent.commands, QByteArrayList({"=10,10", "s"}));
    qInfo("%s to the stop: %lld ms (poll every %d ms)", qPrintable(way),
          static_cast<long long>(sent.lastAt - at), GamepadDriver::kPollMs);
    // The stall is left out because its own 700 ms of sleep lie between the two times.
    if (way != QLatin1String("stall"))
        QVERIFY(sent.lastAt - at <= 5 * GamepadDriver::kPollMs);
    // After a stall the button is still held, so the driver may already be driving again by now.
    QVERIFY(!driver.driving() || way == QLatin1String("stall"));
    if (way == QLatin1String("stall")) {
        // Still held after the hold-up: it drives again at the next reading.
        QTRY_COMPARE(sent.commands, QByteArrayList({"=10,10", "s", "=10,10"}));
    }
}

void TestGamepadDriver::finishStopsADriveUnderWay() {
    Sent sent;
    GamepadDriver driver(sent.hooks());
    VirtualPad pad;
    QTRY_VERIFY(!driver.padName().isEmpty());
    pad.enable(true);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    QTRY_COMPARE(sent.commands, QByteArrayList({"=-4,4"}));
    driver.finish();
    // Compared without running the event loop: finish() must have sent the stop by the time it
    // returns.
    QCOMPARE(sent.commands, QByteArrayList({"=-4,4", "s"}));
    // The pad still holds enable and left, so a poll that went on would drive again.
    QTest::qWait(100);
    QCOMPARE(sent.commands, QByteArrayList({"=-4,4", "s"})); // polls no more
}

// Makes a QCoreApplication: polling needs an event loop, but no window is shown.
QTEST_GUILESS_MAIN(TestGamepadDriver)
#include "test_gamepad_driver.moc"
