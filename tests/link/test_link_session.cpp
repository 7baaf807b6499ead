/*
 * Takes a LinkSession through opening, loss, reconnection and closing on a fake serial port, and
 * compares the exact frames written with the states and texts shown. For every test init() builds
 * port, exchange and session anew, ties stateChanged to FakeControls and installs a robot that
 * answers frames. The tests steer that robot through greeting, unanswered and onWritten, and stand
 * in for the cable with a file that plugIn() creates and unplug() removes. OpenLink and CloseLink
 * finish their exchanges before they return, so their results are checked directly, while
 * reconnection needs the event loop to run.
 */
#include "command_exchange.h"
#include "event_wait.h"
#include "fake_serial_port.h"
#include "link_session.h"
#include "port_map.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

// What a window shows of the link's states: the "connected" box and its tooltip, the drive
// pad, and how often the controls were put back to idle.
struct FakeControls {
    void show(LinkSession::State state, const QString &reason) {
        using State = LinkSession::State;
        // The passing states leave box, pad and tooltip as they were. Without this return,
        // starting to close would already wipe the reason on show.
        if (state == State::Opening || state == State::Closing)
            return;
        connectedBox = state == State::Open;
        drivePad = state == State::Open;
        toolTip = reason;
        if (state == State::Idle)
            ++idleResets;
    }
    bool connectedBox = false;
    QString toolTip;
    bool drivePad = false;
    // Counts arrivals at Idle, so that a test can tell one reset from none or from two.
    int idleResets = 0;
};

} // namespace

// init() and cleanup() run around each data row as well as each test, so no row sees the link or
// the mode left by the one before.
class TestLinkSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void portNumber_data();
    void portNumber();
    void portNumberMapsToDevice();
    void invalidPortTextDoesNothing();
    void greetingSelectsSettings_data();
    void greetingSelectsSettings();
    void unansweredGreetingKeepsLinkOpenWithoutSettings();
    void failedGreetingKeepsPreviousMode();
    void openFailureIsExplained();
    void closeWhenClosedSendsNothing();
    void lossIsShownAndKeptUntilNextStart();
    void lostLineComesBackWithGreetingAndSettings_data();
    void lostLineComesBackWithGreetingAndSettings();
    void lossDuringReconnectGreetingWaitsAgain();
    void noReconnectLeavesLostLineClosed();
    void closeWhileWaitingSendsNothingAndStopsWaiting();
    void lossWhileClosingIsNotReconnected();
    void portThatDidNotOpenIsTriedAgain_data();
    void portThatDidNotOpenIsTriedAgain();
    void waitForAnotherDeviceIsShown_data();
    void waitForAnotherDeviceIsShown();
    void unansweredStopIsNotIdle_data();
    void unansweredStopIsNotIdle();

private:
    // Made in init() and deleted in cleanup(). Raw pointers keep the order of destruction
    // explicit.
    FakeSerialPort *port = nullptr;
    CommandExchange *exchange = nullptr;
    // The session is given this map when it is built, and mappings added later still reach it:
    // several tests map port 2 or 3 after init().
    PortMap ports;
    FakeControls *controls = nullptr;
    LinkSession *session = nullptr;
    // Port 1's device: a file that exists while the robot is plugged in.
    QTemporaryDir deviceDir;
    // The path outlives a test because the folder does; only the file at it comes and goes.
    QString device;
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement. A failing QVERIFY returns from this helper only; the test that called it runs on,
    // marked as failed.
    void plugIn() { QVERIFY(QFile(device).open(QIODevice::WriteOnly)); }
    void unplug() { QFile::remove(device); }

    // The text between the angle brackets of the answer to "[t]". A null array means that the
    // robot does not answer the greeting at all.
    QByteArray greeting;
    QByteArray unanswered; // a frame the robot does not answer
    // Called with each frame before the reply is chosen, so a test can note what was on show at
    // that moment or schedule a loss.
    std::function<void(const QByteArray &)> onWritten;
};

// Built from the bottom up: the exchange needs the port, and the session needs the exchange and
// the map.
void TestLinkSession::init() {
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    controls = new FakeControls;
    // Drops the mappings an earlier test added, before port 1 is given its file again.
    ports = PortMap();
    device = deviceDir.filePath(QStringLiteral("ttyUSB0"));
    ports.map(1, device);
    // An earlier test may have ended with the file removed, so it is created again here.
    plugIn();
    session = new LinkSession(*exchange, ports);
    // The lambda reads the controls member when the signal arrives, so the controls have to
    // outlive the session.
    QObject::connect(
        session, &LinkSession::stateChanged,
        [this](LinkSession::State state, const QString &reason) { controls->show(state, reason); });
    greeting = "ok";
    unanswered.clear();
    onWritten = nullptr;
    port->setAutoReply([this](const QByteArray &frame) -> QByteArray {
        if (onWritten)
            onWritten(frame);
        // The whole frame is compared, brackets included, so "[s]" silences the stop and leaves
        // the settings answered.
        if (frame == unanswered)
            return {};
        // isNull() and not isEmpty() decides on silence. With the greeting "ok" the robot sends
        // "<ok>".
        if (frame == "[t]")
            return greeting.isNull() ? QByteArray() : "<" + greeting + ">";
        return "<ok>";
    });
}

// The reverse of init(): the session goes first because it uses the exchange and signals the
// controls, and the port goes last because the exchange uses it.
void TestLinkSession::cleanup() {
    delete session;
    delete controls;
    delete exchange;
    delete port;
}

// Ports 1 to 40 are valid and a fraction is cut off, so "3.7" opens port 3. Each end of the range
// has a row just inside it and one just outside.
void TestLinkSession::portNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: nothing is opened
    QTest::newRow("whole") << "3" << 3;
    QTest::newRow("rounded down") << "3.7" << 3;
    QTest::newRow("blanks around") << " 3 " << 3;
    QTest::newRow("first") << "1" << 1;
    QTest::newRow("last") << "40" << 40;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("above range") << "41" << 0;
    QTest::newRow("negative") << "-1" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("letters") << "COM3" << 0;
    QTest::newRow("nan") << "nan" << 0;
    QTest::newRow("inf") << "inf" << 0;
    // 1e39 fits a double but not a float, whose largest value is about 3.4e38; 1e400 is too large
    // for a double as well. Neither may turn into a port number.
    QTest::newRow("huge") << "1e39" << 0;
    QTest::newRow("overflowing") << "1e400" << 0;
}

void TestLinkSession::portNumber() {
    QFETCH(QString, text);
    QFETCH(int, port);
    // value_or(0) folds "no port" into a number the table can hold; 0 is free for this because the
    // range starts at 1.
    QCOMPARE(LinkSession::portNumber(text).value_or(0), port);
}

void TestLinkSession::portNumberMapsToDevice() {
    session->OpenLink(QStringLiteral("3"));
    // Without a mapping, port N stands for ttyS(N-1), so port 3 is ttyS2.
    QCOMPARE(port->lastDevice, QStringLiteral("/dev/ttyS2"));
    QString error;
    QVERIFY(ports.addMapping(QStringLiteral("3=/tmp/robot"), &error));
    // "3.9" is cut to 3 and finds the new mapping, which takes the place of the built-in device
    // name.
    session->OpenLink(QStringLiteral("3.9"));
    QCOMPARE(port->lastDevice, QStringLiteral("/tmp/robot"));
    // A mapping is held to the same range as the port text, and one with no path after the sign is
    // refused too.
    QVERIFY(!ports.addMapping(QStringLiteral("41=/dev/x"), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ports.addMapping(QStringLiteral("2="), &error));
}

void TestLinkSession::invalidPortTextDoesNothing() {
    controls->connectedBox = true; // whatever the box showed stays
    session->OpenLink(QStringLiteral("41"));
    // Neither an open nor a byte: the text is turned away before the port is touched.
    QCOMPARE(port->opens, 0);
    QVERIFY(port->written().isEmpty());
    QVERIFY(controls->connectedBox);
    QVERIFY(!controls->drivePad);
}

void TestLinkSession::greetingSelectsSettings_data() {
    QTest::addColumn<QByteArray>("greet");
    QTest::addColumn<bool>("testMode");
    QTest::addColumn<QStringList>("opening");
    QTest::addColumn<QStringList>("closing");
    // Test mode sends the same four settings at opening and closing. Ordinary mode opens with
    // "[.r+=5]" and closes with "[.r+=2]".
    const QStringList testSettings{"[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"};
    QTest::newRow("ordinary") << QByteArray("ok") << false << QStringList{"[.rT=3]", "[.r+=5]"}
                              << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("testing") << QByteArray("testing") << true << testSettings
                             << (QStringList{"[s]"} + testSettings);
    // This row and the next mark the limits of the match: it is case-sensitive, and the first
    // three letters are not enough.
    QTest::newRow("capital Test is not test mode")
        << QByteArray("Test") << false << QStringList{"[.rT=3]", "[.r+=5]"}
        << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("tes is not test mode")
        << QByteArray("tes") << false << QStringList{"[.rT=3]", "[.r+=5]"}
        << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
}

void TestLinkSession::greetingSelectsSettings() {
    QFETCH(QByteArray, greet);
    QFETCH(bool, testMode);
    QFETCH(QStringList, opening);
    QFETCH(QStringList, closing);
    greeting = greet;
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(exchange->connected());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    QCOMPARE(session->testMode(), testMode);
    // The greeting must come first, since its answer decides which settings follow.
    QCOMPARE(port->writtenFrames(), QStringList{"[t]"} + opening);

    // Clears the opening frames, so that the closing sequence is compared on its own.
    port->clearWritten();
    session->CloseLink();
    // The stop goes out ahead of the settings: whatever happens to those, the robot has been told
    // to halt first.
    QCOMPARE(port->writtenFrames(), closing);
    QVERIFY(!exchange->connected());
    QVERIFY(!port->isOpen());
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    // One close gives one reset, not one for each step of the closing.
    QCOMPARE(controls->idleResets, 1);
}

// Silence is no reason to close the link, but without an answer the mode is unknown, so no
// settings follow the "[t]".
void TestLinkSession::unansweredGreetingKeepsLinkOpenWithoutSettings() {
    greeting = QByteArray(); // never answers
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(exchange->connected());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    QCOMPARE(port->writtenFrames(), QStringList{"[t]"});
    QVERIFY(!exchange->cmdOk());
}

// The first run puts the session in test mode. The second greeting goes unanswered, which must
// leave that mode alone and not fall back to the ordinary one; the closing settings show which
// mode was used.
void TestLinkSession::failedGreetingKeepsPreviousMode() {
    greeting = "testing";
    session->OpenLink(QStringLiteral("1"));
    session->CloseLink();
    greeting = QByteArray();
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(session->testMode());
    port->clearWritten();
    // The answers to the closing sequence do not matter; the fake answers them anyway.
    session->CloseLink();
    QCOMPARE(port->writtenFrames(),
             QStringList({"[s]", "[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"}));
}

void TestLinkSession::openFailureIsExplained() {
    // A device that is there and open to all, so that only the port's own words explain it.
    ports.map(2, QStringLiteral("/dev/null"));
    port->failOpen = true;
    QSignalSpy failures(session, &LinkSession::linkFailure);
    session->OpenLink(QStringLiteral("2"));
    QVERIFY(!exchange->connected());
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    QVERIFY(controls->toolTip.contains(QLatin1String("/dev/null could not be opened")));
    QVERIFY(controls->toolTip.contains(QLatin1String("Permission denied")));
    // The failure is told once, and in the same words as the tooltip.
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first().toString(), controls->toolTip);
    QVERIFY(port->written().isEmpty());
}

// A stop without a link still passes through Idle, so the controls are reset even though there is
// nobody to send to.
void TestLinkSession::closeWhenClosedSendsNothing() {
    session->CloseLink();
    QVERIFY(port->written().isEmpty());
    QCOMPARE(controls->idleResets, 1);
    QVERIFY(!controls->connectedBox);
}

void TestLinkSession::lossIsShownAndKeptUntilNextStart() {
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(controls->drivePad);
    // The loss shows as soon as hangUp() returns; no events need to run before the checks.
    port->hangUp(QStringLiteral("Input/output error"));
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    QVERIFY(
        controls->toolTip.contains(QLatin1String("the adapter was unplugged or the robot reset")));
    QVERIFY(controls->toolTip.contains(QLatin1String("Input/output error")));
    port->clearWritten();
    // Stopping after a loss must not write to the dead line, and the move to Idle must carry the
    // reason along or the tooltip would lose it.
    session->CloseLink();
    QVERIFY(port->written().isEmpty());
    QVERIFY(controls->toolTip.contains(QLatin1String("Input/output error")));
    QCOMPARE(controls->idleResets, 1);
}

void TestLinkSession::lostLineComesBackWithGreetingAndSettings_data() {
    QTest::addColumn<QByteArray>("greet");
    QTest::addColumn<QStringList>("opening");
    QTest::addColumn<QStringList>("closing");
    const QStringList testSettings{"[.rT=10]", "[.rI=10]", "[.qX=2]", "[.qT=10]"};
    QTest::newRow("ordinary") << QByteArray("ok") << QStringList{"[.rT=3]", "[.r+=5]"}
                              << QStringList{"[s]", "[.rT=3]", "[.r+=2]"};
    QTest::newRow("testing") << QByteArray("testing") << testSettings
                             << (QStringList{"[s]"} + testSettings);
}

void TestLinkSession::lostLineComesBackWithGreetingAndSettings() {
    QFETCH(QByteArray, greet);
    QFETCH(QStringList, opening);
    QFETCH(QStringList, closing);
    greeting = greet;
    QSignalSpy status(session, &LinkSession::linkStatus);
    session->OpenLink(QStringLiteral("1"));
    // Both sides are put in lower case, the path too, because "ttyUSB0" has capitals of its own.
    const auto shownConnected = [&] {
        return status.last().first().toString().toLower().contains(
            QStringLiteral("connected to %1").arg(device).toLower());
    };
    QVERIFY(shownConnected());

    // The line goes while a scan waits and a drive command is queued behind it.
    unanswered = "[[iC0=2]]";
    // Starts at a value the test does not expect, so Lost can only come from the queued call
    // itself.
    ExchangeOutcome queued = ExchangeOutcome::Replied;
    // Both timers fire inside the event loop of the scan's SendCommand below: at 5 ms the drive
    // command joins the queue, at 20 ms the line goes. The scan is left unanswered so that it is
    // still waiting by then.
    QTimer::singleShot(5, this, [&] { queued = exchange->SendCommand(QStringLiteral("=10,10")); });
    QTimer::singleShot(20, this, [&] {
        // The file goes before the line, so the wait that begins with the loss finds nothing at
        // the path.
        unplug();
        port->hangUp(QStringLiteral("Input/output error"));
    });
    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0=2]")), ExchangeOutcome::Lost);
    // The queued call runs nested in the scan's wait, so it has returned, and set its outcome, by
    // the time the scan returns.
    QCOMPARE(queued, ExchangeOutcome::Lost);
    QVERIFY(session->waitingForDevice());
    QVERIFY(!controls->connectedBox);
    QVERIFY(!controls->drivePad);
    const QString waiting = QStringLiteral("Waiting for %1 to come back…").arg(device);
    QCOMPARE(status.last().first().toString(), waiting);
    QVERIFY2(controls->toolTip.contains(QLatin1String("Input/output error")) &&
                 controls->toolTip.contains(waiting),
             qPrintable(controls->toolTip));

    port->clearWritten();
    // Attempts are counted even while the path is missing. Two of them pass without a byte being
    // written.
    QVERIFY(QTest::qWaitFor([&] { return session->reconnect().attempts() >= 2; }));
    QVERIFY(port->written().isEmpty());
    // Begins as true, so the check further down passes only if a "[s]" was really written while
    // the pad was off.
    bool drivePadAtStop = true;
    onWritten = [&](const QByteArray &frame) {
        if (frame == "[s]")
            drivePadAtStop = controls->drivePad;
    };
    plugIn();
    // Two frames, stop and greeting, come before the settings: 4 in all for the ordinary row and 6
    // for testing. Waiting for busy() to end lets the last answer arrive as well.
    QVERIFY(QTest::qWaitFor(
        [&] { return port->writtenFrames().size() == 2 + opening.size() && !exchange->busy(); }));
    QVERIFY(shownConnected());
    QVERIFY(!session->waitingForDevice());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    QVERIFY(controls->toolTip.contains(device));
    QVERIFY(!controls->toolTip.contains(QLatin1String("lost")));
    // A stop, the greeting and the settings once more, and nothing from before the loss;
    // the drive pad stays off until the robot has been told to stop.
    QCOMPARE(port->writtenFrames(), QStringList({"[s]", "[t]"}) + opening);
    // Checked ahead of CloseLink, whose own "[s]" would set the flag again.
    QVERIFY(!drivePadAtStop);

    port->clearWritten();
    session->CloseLink();
    QCOMPARE(port->writtenFrames(), closing);
}

void TestLinkSession::lossDuringReconnectGreetingWaitsAgain() {
    session->OpenLink(QStringLiteral("1"));
    port->clearWritten();
    // Only the first greeting after the loss is lost; without the counter every later attempt
    // would be cut off too.
    int greetingsToLose = 1;
    onWritten = [&](const QByteArray &frame) {
        if (frame == "[t]" && greetingsToLose > 0) {
            --greetingsToLose;
            // The loss comes from a timer, so it strikes while the greeting waits for its answer
            // and not in the middle of the write.
            QTimer::singleShot(5, port, [&] { port->hangUp(); });
        }
    };
    unanswered = "[t]";
    // The file stays in place, so the next attempt can open the device without a plugIn().
    port->hangUp();
    // The counter drops when the greeting is written, 5 ms before the line goes, which is why a
    // second wait for the new loss follows.
    QVERIFY(QTest::qWaitFor([&] { return greetingsToLose == 0; }));
    // The greeting was lost with the line: the wait starts over, no settings were sent.
    QVERIFY(QTest::qWaitFor([&] { return session->waitingForDevice() && !exchange->connected(); }));
    QCOMPARE(port->writtenFrames().count(QStringLiteral("[.rT=3]")), 0);
    // Done between two attempts, so the next greeting is answered. Four frames then make a full
    // reconnection: stop, greeting and two settings.
    unanswered.clear();
    port->clearWritten();
    QVERIFY(QTest::qWaitFor([&] { return port->writtenFrames().size() == 4; }));
    QCOMPARE(port->writtenFrames(), QStringList({"[s]", "[t]", "[.rT=3]", "[.r+=5]"}));
    QVERIFY(controls->connectedBox);
}

void TestLinkSession::noReconnectLeavesLostLineClosed() {
    session->setReconnect(false);
    QSignalSpy status(session, &LinkSession::linkStatus);
    session->OpenLink(QStringLiteral("1"));
    port->hangUp(QStringLiteral("Input/output error"));
    QVERIFY(!session->waitingForDevice());
    QCOMPARE(status.last().first().toString(), QStringLiteral("Line lost: Input/output error"));
    QVERIFY(!controls->toolTip.contains(QLatin1String("waiting"), Qt::CaseInsensitive));
    const int calls = port->openCalls;
    // Long enough for about two attempts at the pace of a wait. The file is still there, so an
    // attempt would show up in openCalls.
    runEvents(1100);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
    QVERIFY(!controls->connectedBox);
}

void TestLinkSession::closeWhileWaitingSendsNothingAndStopsWaiting() {
    session->OpenLink(QStringLiteral("1"));
    unplug();
    port->hangUp(QStringLiteral("Input/output error"));
    QVERIFY(session->waitingForDevice());
    port->clearWritten();
    // Here the stop meets a wait and no open line: it must end the wait, write nothing and still
    // reset the controls once.
    session->CloseLink();
    QVERIFY(!session->waitingForDevice());
    QVERIFY(port->written().isEmpty());
    QCOMPARE(controls->idleResets, 1);
    QVERIFY(!controls->connectedBox);
    QVERIFY(controls->toolTip.contains(QLatin1String("Input/output error")));
    // The reason for the loss stays on show, but the words about waiting must go, since nothing
    // waits any more.
    QVERIFY(!controls->toolTip.contains(QLatin1String("waiting"), Qt::CaseInsensitive));
    const int calls = port->openCalls;
    plugIn(); // back, but the run is over
    runEvents(1100);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
}

void TestLinkSession::lossWhileClosingIsNotReconnected() {
    session->OpenLink(QStringLiteral("1"));
    // Keeps CloseLink waiting for the answer to its stop, so that the hang-up at 20 ms falls
    // inside the closing.
    unanswered = "[s]";
    QTimer::singleShot(20, port, [&] { port->hangUp(); });
    session->CloseLink();
    QVERIFY(!session->waitingForDevice());
    const int calls = port->openCalls;
    // More than one retry period with the device file in place: a wait started by mistake would
    // have opened the port by now.
    runEvents(700);
    QCOMPARE(port->openCalls, calls);
    QVERIFY(!exchange->connected());
}

void TestLinkSession::portThatDidNotOpenIsTriedAgain_data() {
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("missing"); // the device is not there; else there but refused
    QTest::newRow("missing") << true << true;
    QTest::newRow("refused") << true << false;
    QTest::newRow("missing, no reconnect") << false << true;
    QTest::newRow("refused, no reconnect") << false << false;
}

void TestLinkSession::portThatDidNotOpenIsTriedAgain() {
    QFETCH(bool, reconnect);
    QFETCH(bool, missing);
    session->setReconnect(reconnect);
    // A character device that is there, or a path with nothing behind it yet.
    const QString path = missing ? device : QStringLiteral("/dev/null");
    ports.map(2, path);
    if (missing)
        unplug();
    // Set for the missing device too, so the port refuses in both cases until the test lets it
    // open.
    port->failOpen = true;
    QSignalSpy status(session, &LinkSession::linkStatus);
    QSignalSpy failures(session, &LinkSession::linkFailure);
    session->OpenLink(QStringLiteral("2"));
    QVERIFY(!exchange->connected());
    // A port that never opened is waited for just like a lost one, provided reconnecting is on.
    QCOMPARE(session->waitingForDevice(), reconnect);
    QCOMPARE(failures.size(), 1);
    const QString failure = failures.last().first().toString();
    // "Start" is disabled during the run: the words name what works.
    QVERIFY2(!failure.contains(QLatin1String("press Start again")), qPrintable(failure));
    // The advice depends on the setting: with a wait running the user has nothing to press,
    // without one the run must be stopped and started by hand.
    QVERIFY2(failure.contains(reconnect ? QStringLiteral("the run begins by itself once the port "
                                                         "opens")
                                        : QStringLiteral("press \"Stop\", then \"Start\"")),
             qPrintable(failure));
    QCOMPARE(controls->toolTip, failure);
    // Says "to open" and not "to come back", because this run has not had the device yet.
    QCOMPARE(status.last().first().toString(),
             reconnect ? QStringLiteral("Waiting for %1 to open…").arg(path)
                       : QStringLiteral("Not connected: %1 did not open").arg(path));

    // Still refused, or there at last: only a wait that is on opens it, and the run then
    // begins as a start does (greeting and settings, no stop first); the failure is over.
    runEvents(1100);
    QVERIFY(!exchange->connected());
    if (missing)
        plugIn();
    port->failOpen = false;
    // Leaves only what is written after the port becomes free to open.
    port->clearWritten();
    if (!reconnect) {
        // Now the device would open, so an unchanged count shows that nobody tried, and not that a
        // try failed.
        const int calls = port->openCalls;
        runEvents(1100);
        QCOMPARE(port->openCalls, calls);
        QVERIFY(!exchange->connected());
        QVERIFY(port->written().isEmpty());
        return;
    }
    // Three frames: the greeting and two settings. After a loss there would be four, with a stop
    // in front.
    QVERIFY(
        QTest::qWaitFor([&] { return port->writtenFrames().size() == 3 && !exchange->busy(); }));
    QCOMPARE(port->writtenFrames(), QStringList({"[t]", "[.rT=3]", "[.r+=5]"}));
    QVERIFY(!session->waitingForDevice());
    QVERIFY(controls->connectedBox);
    QVERIFY(controls->drivePad);
    // A failure with an empty text withdraws the one told before.
    QVERIFY(failures.last().first().toString().isEmpty());
    QCOMPARE(status.last().first().toString(),
             QStringLiteral("Connected to %1 (115200 8N1): robot answered \"ok\"").arg(path));

    // A loss from here on is waited for as after any open.
    port->hangUp();
    // Once the port has opened, the same session words the wait as a return.
    QVERIFY(session->waitingForDevice());
    QCOMPARE(status.last().first().toString(),
             QStringLiteral("Waiting for %1 to come back…").arg(path));
}

void TestLinkSession::waitForAnotherDeviceIsShown_data() {
    QTest::addColumn<bool>("pty"); // port 1 names a pseudo-terminal, else an adapter
    QTest::newRow("a pseudo-terminal named directly") << true;
    QTest::newRow("an adapter with another serial number") << false;
}

void TestLinkSession::waitForAnotherDeviceIsShown() {
    QFETCH(bool, pty);
    // The probe below hands out this object as it stands at each call, so changing a field here
    // swaps the device at the path.
    DeviceIdentity atPort;
    atPort.exists = true;
    atPort.namedPseudoTerminal = pty;
    atPort.serialNumber = pty ? QString() : QStringLiteral("A50285BI");
    // Set before OpenLink, because the device found at opening is the one later finds are compared
    // with.
    session->reconnect().setProbe([&](const QString &) { return atPort; });
    QSignalSpy status(session, &LinkSession::linkStatus);
    session->OpenLink(QStringLiteral("1"));
    QVERIFY(exchange->connected());
    port->hangUp(QStringLiteral("Input/output error"));
    QVERIFY(session->waitingForDevice());
    const QString expected = pty ? LinkReconnect::notReopenedText(device)
                                 : LinkReconnect::otherAdapterText(device, "FT4XQ2", "A50285BI");
    if (!pty) {
        // At the moment of the loss the robot's own adapter is still at the path, so the ordinary
        // waiting text comes first. The swap to the other serial number is noticed at a later
        // attempt.
        QCOMPARE(status.last().first().toString(), LinkReconnect::waitingText(device));
        atPort.serialNumber = QStringLiteral("FT4XQ2");
        QVERIFY(QTest::qWaitFor([&] { return status.last().first().toString() == expected; }));
    }
    // For the pseudo-terminal this text is there straight after the loss, without waiting for an
    // attempt.
    QCOMPARE(status.last().first().toString(), expected);
    QVERIFY2(controls->toolTip.contains(QLatin1String("Input/output error")) &&
                 controls->toolTip.contains(expected),
             qPrintable(controls->toolTip));
    // Time for at least one more attempt: the path exists and the port would open, so only the
    // identity holds it back.
    runEvents(700);
    QCOMPARE(port->opens, 1);
    QVERIFY(!controls->connectedBox);

    // "Stop" ends the wait as ever, with nothing sent.
    port->clearWritten();
    session->CloseLink();
    QVERIFY(!session->waitingForDevice());
    QVERIFY(port->written().isEmpty());
}

void TestLinkSession::unansweredStopIsNotIdle_data() {
    // The silence starts with this frame and lasts, so with "[s]" the closing settings get no
    // answer either.
    QTest::addColumn<QByteArray>("silentFrom"); // the robot answers nothing from this frame on
    QTest::addColumn<bool>("hangUp");           // and the line goes during the stop
    QTest::addColumn<bool>("answered");
    QTest::newRow("stop answered") << QByteArray() << false << true;
    QTest::newRow("stop and closing settings unanswered") << QByteArray("[s]") << false << false;
    QTest::newRow("line lost during the stop") << QByteArray("[s]") << true << false;
}

// A robot that never answered "s" may still be driving: the run does not end on "Idle".
void TestLinkSession::unansweredStopIsNotIdle() {
    QFETCH(QByteArray, silentFrom);
    QFETCH(bool, hangUp);
    QFETCH(bool, answered);
    // Opened with the answering robot from init(), so the greeting and the settings succeed; the
    // silent one takes over only for the stop.
    session->OpenLink(QStringLiteral("1"));
    bool silent = false;
    port->setAutoReply([&](const QByteArray &frame) -> QByteArray {
        // Once set, the flag stays set, whatever frames follow.
        silent = silent || frame == silentFrom;
        // The delay lets the stop go out and start waiting before the line is lost under it.
        if (silent && hangUp)
            QTimer::singleShot(20, port, [&] { port->hangUp(); });
        return silent ? QByteArray() : QByteArray("<ok>");
    });
    // The spies start after the opening, so they hold only what the closing reports.
    QSignalSpy statuses(session, &LinkSession::linkStatus);
    QSignalSpy failures(session, &LinkSession::linkFailure);
    session->CloseLink();
    QVERIFY(!exchange->connected());
    // The controls are reset in every row, answered or not; what differs is the status text and
    // the failure.
    QCOMPARE(controls->idleResets, 1);
    const QString status = statuses.last().first().toString();
    if (answered) {
        QCOMPARE(status, QStringLiteral("Idle"));
        QVERIFY(failures.isEmpty());
        return;
    }
    // Two conditions: the text must not claim "Idle", and it must say what went wrong.
    QVERIFY2(status != QLatin1String("Idle") && status.contains(QLatin1String("did not answer")),
             qPrintable(status));
    QVERIFY(!failures.isEmpty());
    const QString failure = failures.last().first().toString();
    QVERIFY2(failure.contains(QLatin1String("did not answer the stop")) &&
                 failure.contains(QLatin1String("may still be driving")),
             qPrintable(failure));
    // The warning has to stay in the tooltip after the move to Idle, which would otherwise replace
    // it with that state's own reason.
    QCOMPARE(controls->toolTip, failure);
}

QTEST_GUILESS_MAIN(TestLinkSession)
#include "test_link_session.moc"
