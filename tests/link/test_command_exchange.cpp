#include "command_exchange.h"
#include "event_wait.h"
#include "fake_serial_port.h"

#include <QMap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <optional>
#include <utility>

namespace {

// Answers every command with its own body, so each caller can tell its reply apart.
QByteArray echoBody(const QByteArray &frame) {
    // Takes off the outer pair of brackets and no more: "[[iC0=2]]" comes back as "<[iC0=2]>",
    // which the exchange then holds as the reply "[iC0=2]".
    return "<" + frame.mid(1, frame.size() - 2) + ">";
}

// "kind:body", as the queue tests write the commands they issue.
std::pair<CommandKind, QString> kindAndBody(const QString &spec) {
    // A kind missing from this map is not reported: value() returns the enumerator with value
    // zero, so a misspelt kind in a row would run as that one.
    static const QMap<QString, CommandKind> kinds{
        {"drive", CommandKind::Drive},     {"stop", CommandKind::Stop},
        {"console", CommandKind::Console}, {"link", CommandKind::Link},
        {"closing", CommandKind::Closing}, {"scan", CommandKind::Scan}};
    // Splits at the first colon, so a body may hold colons of its own. "closing:.rT=3" gives
    // Closing and ".rT=3".
    const qsizetype colon = spec.indexOf(QLatin1Char(':'));
    return {kinds.value(spec.left(colon)), spec.mid(colon + 1)};
}

} // namespace

class TestCommandExchange : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void notConnectedSendsNothing();
    void replyEndsTheWait();
    void tickBudgetFollowsTheClock();
    void timeoutAfterTenTicks();
    void replyAfterTheTenthTickIsLate();
    void replyInTheLastTicksPassIsKeptButLate();
    void emptyReplyRunsToTimeout();
    void commandsDuringAWaitAreQueuedInOrder();
    void queuePlaceFollowsTheKind_data();
    void queuePlaceFollowsTheKind();
    void supersededCallerLeavesReplyAlone();
    void busyOnlyWhileAnExchangeIsUnderWay();
    void lossEndsEveryWaitAtOnce();
    void postedCommandsTellTheirCallers();
    void postedCommandsEndingAtOnce_data();
    void postedCommandsEndingAtOnce();
    void lateReplyIsNotTheStops_data();
    void lateReplyIsNotTheStops();
    void timedOutLongCommandHoldsTheLine_data();
    void timedOutLongCommandHoldsTheLine();
    void destroyedExchangeTellsNoOne();
    void framing_data();
    void framing();

private:
    // Ends one exchange with a reply in time, so that cmdOk() is true, and forgets what it
    // wrote.
    void answerOneInTime();

    FakeSerialPort *port = nullptr;
    CommandExchange *exchange = nullptr;
};

// Runs before each test function and each data row, so no queue, reply or cmdOk carries over from
// one to the next.
void TestCommandExchange::init() {
    port = new FakeSerialPort;
    exchange = new CommandExchange(*port);
    QVERIFY(exchange->openPort(QStringLiteral("/dev/fake")));
}

// The exchange holds a reference to the port and so goes first. Deleting a null exchange does
// nothing, which destroyedExchangeTellsNoOne relies on.
void TestCommandExchange::cleanup() {
    delete exchange;
    delete port;
}

// A failing check here returns from this helper, not from the test that called it. The automatic
// reply is taken away again, so that later commands stay unanswered, and the written bytes are
// cleared, so that a test can go on to check that nothing was sent.
void TestCommandExchange::answerOneInTime() {
    port->setAutoReply([](const QByteArray &) { return QByteArray("<ok>"); });
    QCOMPARE(exchange->SendCommand(QStringLiteral("v")), ExchangeOutcome::Replied);
    QVERIFY(exchange->cmdOk());
    port->setAutoReply(nullptr);
    port->clearWritten();
}

// Starts from cmdOk true and a reply in place, since on a new exchange the last two checks would
// prove little: a refused command must turn cmdOk false but leave the earlier reply as it was.
void TestCommandExchange::notConnectedSendsNothing() {
    answerOneInTime();
    port->deliver("<old>");
    exchange->closePort();
    QCOMPARE(exchange->SendCommand(QStringLiteral("s")), ExchangeOutcome::NotConnected);
    QVERIFY(port->written().isEmpty());
    QVERIFY(!exchange->cmdOk());
    QCOMPARE(exchange->reply(), QStringLiteral("old"));
}

void TestCommandExchange::replyEndsTheWait() {
    port->setAutoReply([](const QByteArray &) { return QByteArray("<ok robot>"); });
    QCOMPARE(exchange->SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    QCOMPARE(port->written(), QByteArray("[t]"));
    QCOMPARE(exchange->reply(), QStringLiteral("ok robot"));
    QVERIFY(exchange->cmdOk());
}

// The budget is ten ticks, not a fixed time. With a tick each 50 ms and the first one falling
// anywhere in the first 50 ms, a wait lasts between 450 and 500 ms. The budget is read 2 ms after
// the send, ahead of the first tick; -1 would mean that the lambda had not run.
void TestCommandExchange::tickBudgetFollowsTheClock() {
    QCOMPARE(exchange->TimerCmdTimeout().interval(), 50);
    QVERIFY(exchange->TimerCmdTimeout().isActive());
    QCOMPARE(exchange->TimerCmdTimeout().timerType(), Qt::PreciseTimer);
    int ticksAtSend = -1;
    QTimer::singleShot(2, this, [&] {
        ticksAtSend = exchange->replyTicks();
        port->deliver("<x>");
    });
    exchange->SendCommand(QStringLiteral("t"));
    QCOMPARE(ticksAtSend, 10);
}

// Counts the budget down by hand: nine ticks leave 1 and the exchange still busy, and the tenth
// ends the wait as TimedOut.
void TestCommandExchange::timeoutAfterTenTicks() {
    exchange->TimerCmdTimeout().stop();
    int ticksLeftAfterNine = -1;
    bool stillWaitingAfterNine = false;
    QTimer::singleShot(4, this, [&] {
        for (int i = 0; i < 9; ++i)
            exchange->OnTimeoutTick();
        ticksLeftAfterNine = exchange->replyTicks();
        stillWaitingAfterNine = exchange->busy();
        // The tenth tick comes from a later timer, so the event loop runs between it and the
        // ninth.
        QTimer::singleShot(6, this, [&] { exchange->OnTimeoutTick(); });
    });
    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0?6]")), ExchangeOutcome::TimedOut);
    QCOMPARE(ticksLeftAfterNine, 1);
    QVERIFY(stillWaitingAfterNine);
    QVERIFY(!exchange->cmdOk());
    QVERIFY(exchange->reply().isEmpty());
    QCOMPARE(exchange->replyTicks(), 0);
}

void TestCommandExchange::replyAfterTheTenthTickIsLate() {
    // Ticks at 10, 60, ..., 460 ms after the send; the reply comes at 480 ms.
    exchange->TimerCmdTimeout().stop();
    // The ten ticks run at once in place of the clock. With the first at 10 ms the tenth falls at
    // 10 + 9 * 50 = 460 ms, so a reply at 480 ms is late although 500 ms have not passed.
    QTimer::singleShot(8, this, [&] {
        for (int i = 0; i < 10; ++i)
            exchange->OnTimeoutTick();
        port->deliverLater("<i:late>");
    });
    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0?6]")), ExchangeOutcome::TimedOut);
    QVERIFY(!exchange->cmdOk());
    // The late reply still lands in reply, where the next command will clear it.
    QTRY_COMPARE(exchange->reply(), QStringLiteral("i:late"));
    QVERIFY(!exchange->cmdOk());
}

// The tenth tick settles the outcome, even though SendCommand has not yet returned when the reply
// arrives in the same callback. A caller can therefore find a well-formed reply beside a false
// cmdOk, and has to look at cmdOk before using it.
void TestCommandExchange::replyInTheLastTicksPassIsKeptButLate() {
    exchange->TimerCmdTimeout().stop();
    QTimer::singleShot(8, this, [&] {
        for (int i = 0; i < 10; ++i)
            exchange->OnTimeoutTick();
        port->deliver("<i:01 2C FF 38 00 64>"); // handled before the wait returns
    });
    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0?6]")), ExchangeOutcome::TimedOut);
    QCOMPARE(exchange->reply(), QStringLiteral("i:01 2C FF 38 00 64"));
    QVERIFY(!exchange->cmdOk());

    // The next command clears it as every command does.
    port->setAutoReply([](const QByteArray &) { return QByteArray("<ok>"); });
    QCOMPARE(exchange->SendCommand(QStringLiteral("t")), ExchangeOutcome::Replied);
    QCOMPARE(exchange->reply(), QStringLiteral("ok"));
}

// An empty reply does not count as an answer. The ticks follow 12 ms after the "<>", which gives
// the wait time to end early if "<>" did end it; the outcome would then not be TimedOut.
void TestCommandExchange::emptyReplyRunsToTimeout() {
    exchange->TimerCmdTimeout().stop();
    QTimer::singleShot(10, this, [&] {
        port->deliver("<>");
        QTimer::singleShot(12, this, [&] {
            for (int i = 0; i < 10; ++i)
                exchange->OnTimeoutTick();
        });
    });
    QCOMPARE(exchange->SendCommand(QStringLiteral("t")), ExchangeOutcome::TimedOut);
    QVERIFY(!exchange->cmdOk());
}

void TestCommandExchange::commandsDuringAWaitAreQueuedInOrder() {
    // Each nested command starts from inside the wait of the one before, as clicks during a
    // scan do. None may go out before the command ahead of it has been answered.
    QStringList writtenWhenQueued;
    // Copied as soon as SendCommand returns, because reply() and cmdOk() are shared and change
    // again when the next caller out gets its result.
    struct Result {
        ExchangeOutcome outcome;
        QString reply;
        bool ok;
    };
    QList<Result> nested;
    bool replyHeld = true;
    // An empty array means no answer, so the first command stays on the line until the reply is
    // delivered by hand.
    port->setAutoReply(
        [&](const QByteArray &frame) { return replyHeld ? QByteArray() : echoBody(frame); });
    int delay = 2;
    // The timers fire at 4, 6 and 8 ms, and the reply to the first command is released at 10 ms.
    // No kind is given here, and the two "=" bodies do not replace each other as commands of kind
    // Drive would: the kind decides the place in the queue, not the text.
    for (const char *body : {"=10,10", "=-4,4", "s"}) {
        delay += 2;
        QTimer::singleShot(delay, this, [&, body] {
            writtenWhenQueued.append(port->writtenFrames().join(QString()));
            const ExchangeOutcome outcome = exchange->SendCommand(QString::fromLatin1(body));
            nested.append({outcome, exchange->reply(), exchange->cmdOk()});
        });
    }
    QTimer::singleShot(delay + 2, this, [&] {
        replyHeld = false;
        port->deliverLater("<scan>");
    });

    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0=2]")), ExchangeOutcome::Replied);
    QCOMPARE(exchange->reply(), QStringLiteral("scan"));
    QVERIFY(exchange->cmdOk());

    QCOMPARE(writtenWhenQueued, QStringList({"[[iC0=2]]", "[[iC0=2]]", "[[iC0=2]]"}));
    QCOMPARE(port->writtenFrames(), QStringList({"[[iC0=2]]", "[=10,10]", "[=-4,4]", "[s]"}));
    // The innermost wait returns first.
    QCOMPARE(nested.size(), 3);
    // On the wire "=10,10" was answered first and "s" last, but the calls are nested, so they
    // return in the opposite order. reply() is nevertheless each caller's own on return, not that
    // of the last exchange.
    QCOMPARE(nested[0].reply, QStringLiteral("s"));
    QCOMPARE(nested[1].reply, QStringLiteral("=-4,4"));
    QCOMPARE(nested[2].reply, QStringLiteral("=10,10"));
    for (const Result &result : nested) {
        QCOMPARE(result.outcome, ExchangeOutcome::Replied);
        QVERIFY(result.ok);
    }
}

void TestCommandExchange::queuePlaceFollowsTheKind_data() {
    QTest::addColumn<QStringList>("issued"); // queued in this order behind a held command
    QTest::addColumn<QStringList>("sent");   // bodies written after the held command
    // One letter per issued command: - replied, S superseded (never sent), L failed when
    // the port closed after the last closing command.
    QTest::addColumn<QString>("outcomes");
    QTest::newRow("a drive replaces the queued drive")
        << QStringList{"drive:=10,10", "drive:=-4,4", "drive:=4,-4"} << QStringList{"=4,-4"}
        << "SS-";
    // The new drive goes to the end of the queue and does not take over the place of the one it
    // replaces: "=10,10" stood before "a", while "=-4,4" goes out after it.
    QTest::newRow("console commands keep their order around drives")
        << QStringList{"drive:=10,10", "console:a", "drive:=-4,4", "console:b"}
        << QStringList{"a", "=-4,4", "b"} << "S---";
    QTest::newRow("stop replaces drives and goes before console commands")
        << QStringList{"console:a", "drive:=10,10", "console:b", "stop:s"}
        << QStringList{"s", "a", "b"} << "-S--";
    QTest::newRow("a second stop replaces the first")
        << QStringList{"stop:s", "console:a", "stop:s"} << QStringList{"s", "a"} << "S--";
    QTest::newRow("a drive after a stop goes after it")
        << QStringList{"stop:s", "drive:=10,10"} << QStringList{"s", "=10,10"} << "--";
    QTest::newRow("stop goes before a queued scan and link setting")
        << QStringList{"link:.rT=3", "scan:[iC0=2]", "stop:s"}
        << QStringList{"s", ".rT=3", "[iC0=2]"} << "---";
    // The console command is not dropped but left behind the closing ones. It is still queued when
    // the port closes after ".rT=3", so it ends as Lost, not Superseded.
    QTest::newRow("closing drops drives and stops and goes first, whole")
        << QStringList{"drive:=10,10", "console:a", "stop:s", "closing:s", "closing:.rT=3"}
        << QStringList{"s", ".rT=3"} << "SLS--";
    // A console command issued after closing has begun is Superseded, unlike one that was queued
    // before it, which ends as Lost.
    QTest::newRow("nothing else once closing has begun")
        << QStringList{"closing:s", "drive:=10,10", "stop:s", "console:a", "scan:[iC0=2]"}
        << QStringList{"s"} << "-SSSS";
}

void TestCommandExchange::queuePlaceFollowsTheKind() {
    QFETCH(QStringList, issued);
    QFETCH(QStringList, sent);
    QFETCH(QString, outcomes);

    bool replyHeld = true;
    port->setAutoReply(
        [&](const QByteArray &frame) { return replyHeld ? QByteArray() : echoBody(frame); });
    // As the link's closing does, the port closes once the last closing command is done.
    const qsizetype lastClosing = issued.lastIndexOf(QRegularExpression("^closing:.*"));
    // Filled by index, since the nested calls do not return in the order they were issued. A "?"
    // left over marks a call that did not return or had an unexpected outcome.
    QString seen(issued.size(), QLatin1Char('?'));
    QStringList repliesSeen(issued.size());
    int delay = 2;
    // The exchange's clock keeps running in this test, so the held command must be answered within
    // its ten ticks. With five commands the last is issued at 12 ms and the reply released at 16
    // ms, far inside the 450 ms that the budget lasts at least.
    for (int i = 0; i < issued.size(); ++i) {
        delay += 2;
        QTimer::singleShot(delay, this, [&, i] {
            const auto [kind, body] = kindAndBody(issued[i]);
            const ExchangeOutcome outcome = exchange->SendCommand(body, kind);
            seen[i] = outcome == ExchangeOutcome::Superseded ? QLatin1Char('S')
                      : outcome == ExchangeOutcome::Replied  ? QLatin1Char('-')
                      : outcome == ExchangeOutcome::Lost     ? QLatin1Char('L')
                                                             : QLatin1Char('?');
            // reply() is recorded only when cmdOk is true, because a superseded caller would
            // otherwise record the reply of someone else's exchange.
            repliesSeen[i] = exchange->cmdOk() ? exchange->reply() : QString();
            // lastClosing is -1 in rows without a closing command, so there the port stays open.
            if (i == lastClosing)
                exchange->closePort();
        });
    }
    QTimer::singleShot(delay + 4, this, [&] {
        // Nothing queued went out while the first command was on the line.
        QCOMPARE(port->writtenFrames(), QStringList{"[held]"});
        replyHeld = false;
        port->deliverLater("<held>");
    });

    // Returns only after the waits nested in it have returned, so the checks below see the final
    // outcomes. Its own reply is still "held", although other exchanges have ended since.
    QCOMPARE(exchange->SendCommand(QStringLiteral("held"), CommandKind::Scan),
             ExchangeOutcome::Replied);
    QCOMPARE(exchange->reply(), QStringLiteral("held"));
    QStringList expectedFrames{"[held]"};
    for (const QString &body : sent)
        expectedFrames << "[" + body + "]";
    QCOMPARE(port->writtenFrames(), expectedFrames);
    QCOMPARE(seen, outcomes);
    // Each caller whose command went out got its own reply back, and cmdOk with it.
    for (int i = 0; i < issued.size(); ++i) {
        if (outcomes[i] == QLatin1Char('-'))
            QCOMPARE(repliesSeen[i], kindAndBody(issued[i]).second);
        else
            QCOMPARE(repliesSeen[i], QString());
    }
    QVERIFY(!exchange->busy());
}

void TestCommandExchange::supersededCallerLeavesReplyAlone() {
    // A replaced drive command returns with cmdOk false and no reply of its own; the reply
    // seen at that moment is still that of the last exchange that ended.
    exchange->TimerCmdTimeout().stop();
    ExchangeOutcome first = ExchangeOutcome::Replied;
    bool firstOk = true;
    QString replyAfterFirst;
    // The second drive is issued from inside the wait of the first. The first call can return only
    // once the second has, and by then "=-4,4" has been answered, which is why that is the reply
    // it sees.
    QTimer::singleShot(0, this, [&] {
        first = exchange->SendCommand(QStringLiteral("=10,10"), CommandKind::Drive);
        firstOk = exchange->cmdOk();
        replyAfterFirst = exchange->reply();
    });
    QTimer::singleShot(3, this,
                       [&] { exchange->SendCommand(QStringLiteral("=-4,4"), CommandKind::Drive); });
    // Only the second drive gets an answer. The clock is stopped, so if the first were sent by
    // mistake its wait would have nothing to end it.
    port->setAutoReply([&](const QByteArray &frame) -> QByteArray {
        return frame == "[=-4,4]" ? echoBody(frame) : QByteArray();
    });
    QTimer::singleShot(8, this, [&] { port->deliverLater("<scan>"); });
    QCOMPARE(exchange->SendCommand(QStringLiteral("scan"), CommandKind::Scan),
             ExchangeOutcome::Replied);
    QCOMPARE(first, ExchangeOutcome::Superseded);
    QVERIFY(!firstOk);
    QCOMPARE(replyAfterFirst, QStringLiteral("=-4,4"));
    QCOMPARE(port->writtenFrames(), QStringList({"[scan]", "[=-4,4]"}));
}

void TestCommandExchange::busyOnlyWhileAnExchangeIsUnderWay() {
    QVERIFY(!exchange->busy());
    bool busyDuringWait = false;
    QTimer::singleShot(2, this, [&] {
        busyDuringWait = exchange->busy();
        port->deliver("<ok>");
    });
    QSignalSpy ended(exchange, &CommandExchange::waitsEnded);
    exchange->SendCommand(QStringLiteral("t"));
    QVERIFY(busyDuringWait);
    QVERIFY(!exchange->busy());
    QCOMPARE(ended.count(), 1);
}

// One hang-up ends two waits, that of the command on the line and that of the queued one, but
// linkLost is emitted once. The queued command is not written, and a command issued afterwards is
// refused as NotConnected.
void TestCommandExchange::lossEndsEveryWaitAtOnce() {
    QSignalSpy lost(exchange, &CommandExchange::linkLost);
    ExchangeOutcome queuedOutcome = ExchangeOutcome::Replied;
    QTimer::singleShot(4, this,
                       [&] { queuedOutcome = exchange->SendCommand(QStringLiteral("=10,10")); });
    QTimer::singleShot(6, this, [&] { port->hangUp(); });
    // The clock would end the wait only after ten ticks; the loss must end it first.
    exchange->TimerCmdTimeout().stop();
    QCOMPARE(exchange->SendCommand(QStringLiteral("[iC0=2]")), ExchangeOutcome::Lost);
    QCOMPARE(queuedOutcome, ExchangeOutcome::Lost);
    QVERIFY(!exchange->connected());
    QVERIFY(!exchange->cmdOk());
    QCOMPARE(lost.count(), 1);
    QCOMPARE(port->writtenFrames(), QStringList({"[[iC0=2]]"}));
    QCOMPARE(exchange->SendCommand(QStringLiteral("s")), ExchangeOutcome::NotConnected);
}

// post() queues like SendCommand without a wait; each caller hears of its own command's end,
// with reply() and cmdOk() holding its result then.
void TestCommandExchange::postedCommandsTellTheirCallers() {
    port->setAutoReply(echoBody);
    QStringList told;
    const auto post = [&](const QString &spec) {
        const auto [kind, body] = kindAndBody(spec);
        // The body is copied into the callback, which runs after this lambda's locals have gone.
        // The list and the exchange can be used by reference, as the test waits for the callbacks
        // before it ends.
        exchange->post(body, kind, [&, body = body](ExchangeOutcome outcome) {
            told << QStringLiteral("%1 %2 %3 %4")
                        .arg(body)
                        .arg(int(outcome))
                        .arg(exchange->reply())
                        .arg(exchange->cmdOk());
            // A caller may post the next one from here.
            if (body == QLatin1String("c1"))
                exchange->post(QStringLiteral("c3"), CommandKind::Console, nullptr);
        });
        QCOMPARE(exchange->waitDepth(), 0);
    };
    post(QStringLiteral("drive:=1,1")); // on the line at once
    post(QStringLiteral("drive:=2,2")); // queued, then replaced by =3,3
    post(QStringLiteral("console:c1"));
    post(QStringLiteral("drive:=3,3"));
    post(QStringLiteral("console:c2"));
    // Replaced at once; the reply is the empty one of the command on the line, not its own.
    const int replied = int(ExchangeOutcome::Replied);
    const int superseded = int(ExchangeOutcome::Superseded);
    // The two spaces stand around an empty reply: outcome, nothing, then cmdOk as 0.
    QCOMPARE(told, QStringList{QStringLiteral("=2,2 %1  0").arg(superseded)});
    QVERIFY(QTest::qWaitFor([&] { return told.size() == 5; }));
    QCOMPARE(told, QStringList({QStringLiteral("=2,2 %1  0").arg(superseded),
                                QStringLiteral("=1,1 %1 =1,1 1").arg(replied),
                                QStringLiteral("c1 %1 c1 1").arg(replied),
                                QStringLiteral("=3,3 %1 =3,3 1").arg(replied),
                                QStringLiteral("c2 %1 c2 1").arg(replied)}));
    // "c3" is posted without a callback, so the five entries in told do not show that it has
    // ended. It was posted while "c2" was queued and goes out after it.
    QVERIFY(QTest::qWaitFor([&] { return !exchange->busy(); }));
    QCOMPARE(port->writtenFrames(), QStringList({"[=1,1]", "[c1]", "[=3,3]", "[c2]", "[c3]"}));
}

void TestCommandExchange::postedCommandsEndingAtOnce_data() {
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("length");
    QTest::addColumn<ExchangeOutcome>("outcome");
    const int longest = int(CommandExchange::kMaxBodyLength);
    QTest::newRow("link closed") << false << 1 << ExchangeOutcome::NotConnected;
    QTest::newRow("one over the longest frame") << true << longest + 1 << ExchangeOutcome::TooLong;
}

// A command that cannot be sent is told so before post() returns; reply() stays as it was.
void TestCommandExchange::postedCommandsEndingAtOnce() {
    QFETCH(bool, connected);
    QFETCH(int, length);
    QFETCH(ExchangeOutcome, outcome);
    answerOneInTime();
    port->deliver("<held>");
    if (!connected)
        exchange->closePort();
    // Stays empty unless the callback has run by the time post() returns, as no event loop runs
    // before the check.
    std::optional<ExchangeOutcome> told;
    exchange->post(QString(length, QLatin1Char('x')), CommandKind::Console,
                   [&](ExchangeOutcome ended) { told = ended; });
    QCOMPARE(told, std::optional<ExchangeOutcome>(outcome));
    QVERIFY(port->written().isEmpty());
    QCOMPARE(exchange->reply(), QStringLiteral("held"));
    QVERIFY(!exchange->cmdOk());
    QVERIFY(!exchange->busy());
    // The longest one goes, whole.
    if (connected) {
        // In the connected row length is one over the limit, so length - 1 is exactly the longest
        // body. With its two brackets it fills kMaxFrameBytes, and as the line is free it is
        // written at once.
        exchange->post(QString(length - 1, QLatin1Char('x')), CommandKind::Console, nullptr);
        QCOMPARE(port->written().size(), CommandExchange::kMaxFrameBytes);
    }
}

namespace {

// The longest console command: its frame takes the whole reply time on the line, so a robot
// that reads no faster than the line answers it only after its time-out.
QString longestBody() {
    return QString(int(CommandExchange::kMaxBodyLength), QLatin1Char('c'));
}

} // namespace

void TestCommandExchange::lateReplyIsNotTheStops_data() {
    QTest::addColumn<QString>("before"); // "kind:body" of the command that times out first
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<ExchangeOutcome>("outcome"); // of the stop
    QTest::addColumn<QString>("reply");           // the stop's reply
    QTest::addColumn<int>("unsentDropped");       // how often the rest before the stop went
    const QString longest = QStringLiteral("console:") + longestBody();
    QTest::newRow("the late reply, then the stop's own")
        << longest << QStringList{"<late>", "<mine>"} << ExchangeOutcome::Replied << "mine" << 1;
    QTest::newRow("both in one read")
        << longest << QStringList{"<late><mine>"} << ExchangeOutcome::Replied << "mine" << 1;
    QTest::newRow("both split across reads") << longest << QStringList{"<la", "te><mi", "ne>"}
                                             << ExchangeOutcome::Replied << "mine" << 1;
    QTest::newRow("only the late reply: the stop is unanswered")
        << longest << QStringList{"<late>"} << ExchangeOutcome::TimedOut << "" << 1;
    // A short command's bytes are read long before its time-out: a robot that did not answer
    // it in time may not answer it at all, and the stop's reply is not kept from it.
    QTest::newRow("after a short command nothing is owed")
        << "console:a" << QStringList{"<mine>"} << ExchangeOutcome::Replied << "mine" << 1;
    // A stop's rest is never dropped: the robot must read it whole.
    QTest::newRow("after a timed-out stop")
        << "stop:s" << QStringList{"<mine>"} << ExchangeOutcome::Replied << "mine" << 0;
}

// A command times out; "s" follows while its reply may still be on its way. The reply that
// arrives first is the earlier command's, never taken for the stop's.
void TestCommandExchange::lateReplyIsNotTheStops() {
    QFETCH(QString, before);
    QFETCH(QStringList, reads);
    QFETCH(ExchangeOutcome, outcome);
    QFETCH(QString, reply);
    QFETCH(int, unsentDropped);
    exchange->TimerCmdTimeout().stop();
    const auto [kind, body] = kindAndBody(before);
    std::optional<ExchangeOutcome> first;
    exchange->post(body, kind, [&](ExchangeOutcome ended) { first = ended; });
    for (int i = 0; i < 10; ++i)
        exchange->OnTimeoutTick();
    QCOMPARE(first, std::optional<ExchangeOutcome>(ExchangeOutcome::TimedOut));

    const int droppedBefore = port->dropUnsentCalls;
    std::optional<ExchangeOutcome> stop;
    QString stopReply;
    exchange->post(QStringLiteral("s"), CommandKind::Stop, [&](ExchangeOutcome ended) {
        stop = ended;
        stopReply = exchange->reply();
    });
    // It goes at once: the robot reads it right after the command before it.
    QCOMPARE(port->writtenFrames().size(), 2);
    QCOMPARE(port->writtenFrames().last(), QStringLiteral("[s]"));
    QCOMPARE(port->dropUnsentCalls - droppedBefore, unsentDropped);
    for (const QString &read : reads)
        port->deliver(read.toLatin1());
    for (int i = 0; i < 10 && !stop; ++i)
        exchange->OnTimeoutTick();
    QCOMPARE(stop, std::optional<ExchangeOutcome>(outcome));
    QCOMPARE(stopReply, reply);
    QCOMPARE(exchange->repliesOwed(), 0);
}

void TestCommandExchange::timedOutLongCommandHoldsTheLine_data() {
    QTest::addColumn<QString>("next");      // "kind:body" queued behind the timed-out command
    QTest::addColumn<int>("lateReplyTick"); // ticks after the time-out; -1: none comes
    QTest::addColumn<int>("writtenAtTick"); // when the next command goes, ticks after it
    // Twice the longest frame's time on the line: 20 ticks.
    QTest::newRow("console command, until the late reply") << "console:b" << 3 << 3;
    QTest::newRow("console command, until the line's time is up") << "console:b" << -1 << 20;
    QTest::newRow("drive command, until the late reply") << "drive:=10,10" << 7 << 7;
    QTest::newRow("scan, until the line's time is up") << "scan:[iC0=2]" << -1 << 20;
    QTest::newRow("a stop goes at once") << "stop:s" << -1 << 0;
    QTest::newRow("the closing sequence goes at once") << "closing:s" << -1 << 0;
}

// A long command that timed out may still be on its way to a robot that reads slower than the
// line: nothing but a stop is written behind it until its reply or its time on the line.
void TestCommandExchange::timedOutLongCommandHoldsTheLine() {
    QFETCH(QString, next);
    QFETCH(int, lateReplyTick);
    QFETCH(int, writtenAtTick);
    exchange->TimerCmdTimeout().stop();
    exchange->post(longestBody(), CommandKind::Console, nullptr);
    for (int i = 0; i < 10; ++i)
        exchange->OnTimeoutTick();
    const auto [kind, body] = kindAndBody(next);
    exchange->post(body, kind, nullptr);
    int writtenAt = port->writtenFrames().size() == 2 ? 0 : -1;
    for (int tick = 1; tick <= 30 && writtenAt < 0; ++tick) {
        QVERIFY(exchange->busy()); // the scan tick skips meanwhile
        exchange->OnTimeoutTick();
        if (tick == lateReplyTick)
            port->deliver("<late>");
        if (port->writtenFrames().size() == 2)
            writtenAt = tick;
    }
    QCOMPARE(writtenAt, writtenAtTick);
    QCOMPARE(port->writtenFrames().last(), QStringLiteral("[%1]").arg(body));
}

// Covers both states a posted command can be in: "t" is on the line, unanswered, and "u" waits in
// the queue behind it.
void TestCommandExchange::destroyedExchangeTellsNoOne() {
    // Its callers (the main window's parts) may be gone already when it is destroyed.
    bool told = false;
    exchange->post(QStringLiteral("t"), CommandKind::Console,
                   [&](ExchangeOutcome) { told = true; });
    exchange->post(QStringLiteral("u"), CommandKind::Console,
                   [&](ExchangeOutcome) { told = true; });
    delete exchange;
    exchange = nullptr;
    QVERIFY(!told);
}

void TestCommandExchange::framing_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("wire");
    QTest::newRow("plain") << "t" << QByteArray("[t]");
    QTest::newRow("scan body keeps its brackets") << "[iC0?6]" << QByteArray("[[iC0?6]]");
    QTest::newRow("empty") << "" << QByteArray("[]");
    // The two UTF-8 bytes are one character, U+00E9, and go out as the single byte E9. In the next
    // row three bytes are likewise one character, U+20AC, and become one "?", so the frame is the
    // body's length plus two.
    QTest::newRow("latin-1 character as its byte")
        << QString::fromUtf8("\xc3\xa9") << QByteArray("[\xe9]");
    QTest::newRow("beyond latin-1 becomes ?")
        << QString::fromUtf8("\xe2\x82\xac") << QByteArray("[?]");
}

void TestCommandExchange::framing() {
    QFETCH(QString, body);
    QFETCH(QByteArray, wire);
    QCOMPARE(CommandExchange::frameCommand(body), wire);
}

// No windows are needed, but the single-shot timers and the waits need the event loop of the
// QCoreApplication that this macro creates.
QTEST_GUILESS_MAIN(TestCommandExchange)
#include "test_command_exchange.moc"
