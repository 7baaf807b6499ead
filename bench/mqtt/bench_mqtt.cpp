// bench_mqtt throughput [SECONDS]  scans a second at "Rate" 1 on an exactly timed line, with
//                                  readings published at 10 Hz and at 100 Hz, against runs
//                                  without a broker, taken in turns
// bench_mqtt deadman [COMMANDS]    from a remote drive command's arrival at the robot to "s"
// bench_mqtt restart [CYCLES]      a broker killed and restarted under a run at "Rate" 20:
//                                  its return to the first reading on it; scans recorded
// bench_mqtt fleet [SECONDS]       ten programs against ten robot-sims on one broker, each at
//                                  "Rate" 20: every reading seen by one subscriber, their CPU
#include "broker_link.h"
#include "figures.h"
#include "form1_rig.h"
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "process_usage.h"
#include "scan_recorder.h"
#include "sim_process.h"
#include "telemetry_publisher.h"
#include "threaded_peer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// Measures what a broker connection costs the program in scan rate, stop delay, recovery time and
// CPU, with one function per mode picked by main. Three modes drive the main window in this
// process against a BenchRobot, whose counters and timestamps supply the robot's side of each
// figure. The fleet mode instead starts this same program again as fleet-member processes and
// compares the counts they print with what one subscriber received. A run brings up the broker,
// then the robot, then the connection, and starts scanning last; figures are differences taken
// around a timed stretch or times between two noted events.
constexpr double kByteSeconds = 10.0 / 115200.0;
constexpr int kWarmUpMs = 1000;

// A robot that answers as robot-sim does, timed as a 115200-baud line; it notes when drive
// commands arrive.
struct BenchRobot {
    // Atomic because the bench reads it without taking the lock, while the responder may be
    // counting a reply.
    std::atomic<long long> sensorReplies{0};
    std::mutex lock;
    std::vector<std::pair<QByteArray, double>> drives; // body, arrival (monotonic seconds)
    // From a sensor query's arrival to the next command's: its exchange as the robot sees it.
    std::vector<double> sensorExchanges;
    // Arrival time of the sensor query still waiting for its successor, in monotonic seconds; -1
    // means the last command was something else. Guarded by lock, like the two vectors.
    double sensorAt = -1;

    // The returned function captures this, so the robot has to outlive the peer that calls it. The
    // callers declare the robot before the peer, and reverse destruction takes care of the rest.
    ThreadedPeer::Responder responder() {
        return [this](const QByteArray &body) -> QByteArray {
            // Taken before the lock, so time spent waiting for the bench to release it does not
            // shift the arrival.
            const double now = usage::monotonicSeconds();
            {
                const std::lock_guard<std::mutex> hold(lock);
                // Any command closes an open sensor exchange, another sensor query included, which
                // then opens its own. A query at 10.000 s followed by a command at 10.004 s stores
                // 0.004.
                if (sensorAt >= 0)
                    sensorExchanges.push_back(now - sensorAt);
                sensorAt = body == "[iC0?6]" ? now : -1;
            }
            if (body == "t")
                return "<ok robot-sim>";
            if (body == "[iC0?6]") {
                ++sensorReplies;
                return "<i:00 00 FE EE 00 27>";
            }
            // Stops and drive commands are noted and still get the plain "<ok>" below; the lock is
            // taken again because the first hold ended with its block.
            if (body == "s" || body.startsWith('=')) {
                const std::lock_guard<std::mutex> hold(lock);
                drives.emplace_back(body, now);
            }
            return "<ok>";
        };
    }
};

// The url has to be one that BrokerUrl::parse accepts, since its result is dereferenced at once
// and the error text goes no further.
MqttSettings settingsFor(const QString &url, const QString &name, double rateHz) {
    MqttSettings s;
    QString error;
    s.broker = *BrokerUrl::parse(url, &error);
    s.name = name;
    s.rateHz = rateHz;
    return s;
}

// Runs the event loop while it polls, as the connection needs it to make progress; false after
// 5000 ms without a connection.
bool waitConnected(BrokerConnection &connection) {
    return Form1Rig::runUntil(
        [&] { return connection.client().state() == MqttClient::State::Connected; }, 5, 5000);
}

// One run at "Rate" 1; rateHz 0: no broker.
double throughputRun(MqttBroker &broker, double rateHz, int seconds, qint64 *published) {
    BenchRobot robot;
    // A byte takes ten bit times on the line, a start bit, eight data bits and a stop bit, so
    // about 87 microseconds at 115200 baud.
    ThreadedPeer peer(robot.responder(), kByteSeconds);
    std::unique_ptr<BrokerLink> connection; // outlives the window it observes
    Form1Rig rig(peer.slavePath());
    if (rateHz > 0) {
        connection = std::make_unique<BrokerLink>(
            rig.form(), settingsFor(broker.url(), QStringLiteral("bench"), rateHz));
        if (!waitConnected(connection->connection()))
            return 0;
    }
    if (!rig.start(QStringLiteral("1")))
        return 0;
    rig.runFor(kWarmUpMs);
    // Counts from the warm-up are subtracted through these starting values, so connecting and
    // starting do not weigh on the rate.
    const long long scans0 = robot.sensorReplies;
    const qint64 published0 =
        connection ? connection->connection().publisher().readingsPublished() : 0;
    const double t0 = usage::monotonicSeconds();
    rig.runFor(seconds * 1000);
    // Divided by the time that really passed, as the event loop can overrun the asked seconds:
    // 4000 replies in 10.02 s are 399.2 a second, not 400.
    const double rate = (robot.sensorReplies - scans0) / (usage::monotonicSeconds() - t0);
    if (connection)
        *published = connection->connection().publisher().readingsPublished() - published0;
    rig.stop();
    return rate;
}

int throughput(int seconds) {
    MqttBroker broker;
    if (!broker.start())
        return 1;
    std::vector<double> without, at10, at100;
    qint64 published10 = 0, published100 = 0;
    // Taking the three kinds in turns spreads a slow change in the machine's load over all of
    // them. The published counts are overwritten each round, so the note gives those of the last
    // one.
    for (int round = 0; round < 2; ++round) {
        without.push_back(throughputRun(broker, 0, seconds, nullptr));
        at10.push_back(throughputRun(broker, 10, seconds, &published10));
        at100.push_back(throughputRun(broker, 100, seconds, &published100));
    }
    // Fixed to two values, matching the two rounds above; another number of rounds needs a change
    // here and in the note's arguments.
    const auto mean = [](const std::vector<double> &v) { return (v[0] + v[1]) / 2; };
    figures::report("throughput, MQTT 10 Hz", mean(at10), mean(without), "scans/s", 0.98,
                    figures::Goal::AtLeast);
    figures::report("throughput, MQTT 100 Hz", mean(at100), mean(without), "scans/s", 0.98,
                    figures::Goal::AtLeast);
    figures::note("Rate 1 on the exact line, two runs of %d s each in turns; without a broker "
                  "%.1f, %.1f; 10 Hz %.1f, %.1f (%lld readings published in the last %d s); "
                  "100 Hz %.1f, %.1f (%lld)",
                  seconds, without[0], without[1], at10[0], at10[1],
                  static_cast<long long>(published10), seconds, at100[0], at100[1],
                  static_cast<long long>(published100));
    return 0;
}

int deadman(int commands) {
    MqttBroker broker;
    if (!broker.start())
        return 1;
    BenchRobot robot;
    ThreadedPeer peer(robot.responder(), kByteSeconds);
    std::unique_ptr<BrokerLink> connection;
    Form1Rig rig(peer.slavePath());
    MqttSettings settings = settingsFor(broker.url(), QStringLiteral("bench"), 10);
    settings.drive = true;
    connection = std::make_unique<BrokerLink>(rig.form(), settings);
    if (!waitConnected(connection->connection()) || !rig.start(QStringLiteral("1")))
        return 1;
    // Waits until the broker has logged seven subscription acknowledgements to this client. A
    // command published before its subscription stands could pass the program by.
    rig.runUntil([&] { return broker.log().count("Sending SUBACK to robot-compass-bench") >= 7; },
                 5, 5000);
    std::vector<double> delays;
    for (int i = 0; i < commands; ++i) {
        {
            // Held just for the clearing: keeping it through the wait below would block the
            // responder, and with it the robot's answers.
            const std::lock_guard<std::mutex> hold(robot.lock);
            robot.drives.clear();
        }
        mqttPublish(broker, QStringLiteral("robot-compass/bench/drive"),
                    stampedNow(R"({"left": 5, "right": 5, "client": "bench"})"));
        // Long enough for the deadman to run out and its stop to arrive, with 400 ms to spare,
        // before the next command is sent.
        rig.runFor(settings.deadmanMs + 400);
        const std::lock_guard<std::mutex> hold(robot.lock);
        // A sample counts only if the robot got exactly the drive and then one stop. A repeated
        // drive, a second stop or a missing one adds no delay to the list.
        if (robot.drives.size() == 2 && robot.drives[0].first == "=5,5" &&
            robot.drives[1].first == "s")
            delays.push_back((robot.drives[1].second - robot.drives[0].second) * 1e3);
    }
    rig.stop();
    // Without a single clean pair there is no worst case to report, and max_element would have
    // nothing to point at.
    if (delays.empty())
        return 1;
    // One exchange: the longer of a scan's two, the sensor query, its reply and the
    // program's turn to the next command, as the robot saw them (median).
    std::vector<double> exchanges;
    {
        const std::lock_guard<std::mutex> hold(robot.lock);
        exchanges = robot.sensorExchanges;
    }
    const double exchangeMs = figures::median(exchanges) * 1e3;
    const double worst = *std::max_element(delays.begin(), delays.end());
    // The limit allows one exchange on top of the deadman, for a stop that falls due while a
    // sensor query is still being answered.
    figures::report("deadman, drive to \"s\"", worst, settings.deadmanMs + exchangeMs, "ms", 1,
                    figures::Goal::AtMost);
    figures::note(
        "worst of %zu remote drive commands (median %.1f ms) at \"Rate\" 1 on the exact "
        "line; limit: the deadman %d ms plus one exchange (the sensor query's, %.2f ms, median; "
        "2.6 ms of it on the wire)",
        delays.size(), figures::median(delays), settings.deadmanMs, exchangeMs);
    return 0;
}

int restart(int cycles) {
    MqttBroker broker;
    if (!broker.start())
        return 1;
    BenchRobot robot;
    ThreadedPeer peer(robot.responder());
    QTemporaryDir dir;
    std::unique_ptr<BrokerLink> connection;
    Form1Rig rig(peer.slavePath());
    auto recorder = std::make_unique<ScanRecorder>();
    QString error;
    if (!recorder->open(dir.filePath(QStringLiteral("scans.csv")), RecordFile::Mode::New, &error))
        return 1;
    // The form takes ownership of the recorder, which is already open by then, so the first scan
    // finds its file ready.
    rig.form().setRecorder(std::move(recorder));
    connection = std::make_unique<BrokerLink>(
        rig.form(), settingsFor(broker.url(), QStringLiteral("bench"), 100));
    if (!waitConnected(connection->connection()) || !rig.start(QStringLiteral("20")))
        return 1;
    std::vector<double> overs;
    double worstBack = 0, worstLimit = 0;
    for (int i = 0; i < cycles; ++i) {
        broker.kill();
        // The outages last 1500, 2200 and 2900 ms in rotation.
        rig.runFor(1500 + 700 * (i % 3)); // meets the back-off at different points
        // Read before the broker returns, because a successful connection may change the client's
        // delay.
        const int backoff =
            connection->connection().client().retryDelayMs() / 2; // the wait in force
        QElapsedTimer back;
        if (!broker.start())
            return 1;
        // Started after the broker is up, so its own start-up time is not charged to the program.
        back.start();
        if (!rig.runUntil([&] { return broker.log().contains("'robot-compass/bench/reading'"); }, 2,
                          backoff + 5000))
            return 1;
        const double ms = back.elapsed();
        const double limit = 1000 + backoff;
        // Each cycle has its own limit, so cycles are compared by ratio: 2400 ms with a back-off
        // of 2000 ms is 2400 / 3000 = 0.8.
        overs.push_back(ms / limit);
        // The newest ratio is already in the list, so it equals the maximum exactly when this
        // cycle is the worst so far; on a tie the later cycle is kept.
        if (ms / limit >= *std::max_element(overs.begin(), overs.end())) {
            worstBack = ms;
            worstLimit = limit;
        }
        rig.runFor(500);
    }
    const long long answered = robot.sensorReplies;
    rig.stop();
    // Read back after the run has stopped. A row ending in ",1" is counted as holding a reading,
    // and the total is set against the replies the robot sent.
    QFile csv(dir.filePath(QStringLiteral("scans.csv")));
    long long readings = 0;
    if (csv.open(QIODevice::ReadOnly))
        for (const QByteArray &line : csv.readAll().split('\n'))
            readings += line.endsWith(",1");
    figures::report("broker back to reading", worstBack, worstLimit, "ms", 1,
                    figures::Goal::AtMost);
    figures::note("worst of %d kills and restarts of mosquitto under a run at \"Rate\" 20 "
                  "(ratio to 1 s plus the back-off then in force); recording: %lld rows with a "
                  "reading of %lld sensor replies: %s",
                  cycles, readings, answered, readings == answered ? "none lost" : "SCANS LOST");
    return 0;
}

// One of the fleet: the main window and its broker connection at "Rate" 20 for a while.
int fleetMember(const QString &device, const QString &url, const QString &name, int seconds) {
    std::unique_ptr<BrokerLink> connection;
    Form1Rig rig(device);
    // 100 Hz, above the scans' 50 a second: every reading goes out.
    connection = std::make_unique<BrokerLink>(rig.form(), settingsFor(url, name, 100));
    if (!waitConnected(connection->connection()) || !rig.start(QStringLiteral("20")))
        return 1;
    const double cpu0 = usage::cpuSeconds();
    rig.runFor(seconds * 1000);
    rig.stop();
    // Gives the last readings time to go out before the counters are printed.
    rig.runFor(300);
    std::printf("%s %.4f %lld %lld\n", qPrintable(name), (usage::cpuSeconds() - cpu0) / seconds,
                static_cast<long long>(connection->connection().publisher().readingsPublished()),
                static_cast<long long>(connection->connection().publisher().dropped()));
    return 0;
}

int fleet(const char *self, int seconds) {
    constexpr int kRobots = 10;
    MqttBroker broker;
    if (!broker.start())
        return 1;
    // Subscribed before the first member starts, since a reading published earlier would be
    // counted by its sender and not seen here.
    MqttWatch watch(broker, QStringLiteral("robot-compass/+/reading"));
    if (!watch.ready())
        return 1;
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<QProcess>> members;
    for (int i = 0; i < kRobots; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->start({QStringLiteral("--baud-pace")})) {
            std::fprintf(stderr, "bench_mqtt: %s\n", qPrintable(sims.back()->error()));
            return 1;
        }
        members.push_back(std::make_unique<QProcess>());
        // Only the members' error output is passed through; their standard output stays captured
        // for the result line.
        members.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        members.back()->start(QString::fromLocal8Bit(self),
                              {QStringLiteral("fleet-member"), sims.back()->slavePath(),
                               broker.url(), QStringLiteral("robot%1").arg(i),
                               QString::number(seconds)});
    }
    QMap<QString, qint64> published;
    QStringList cpu;
    double cpuSum = 0;
    // Waiting in starting order loses nothing, as QProcess buffers the output of members that
    // finish earlier. Each wait allows the run's length plus 30 s for starting and stopping.
    for (auto &member : members) {
        Form1Rig::runUntil([&] { return member->state() == QProcess::NotRunning; }, 20,
                           seconds * 1000 + 30000);
        const QList<QByteArray> words = member->readAllStandardOutput().trimmed().split(' ');
        // Empty output splits into one word, so a member that failed or is still running ends the
        // bench here.
        if (words.size() != 4)
            return 1;
        published[QString::fromUtf8(words[0])] = words[2].toLongLong();
        cpu << QString::number(words[1].toDouble(), 'f', 3);
        cpuSum += words[1].toDouble();
    }
    // Lets the subscriber take in the last messages before they are counted.
    Form1Rig::runFor(500);
    QMap<QString, qint64> seen, gaps;
    QMap<QString, qint64> lastN;
    for (const auto &[topic, payload] : watch.messages()) {
        const QString name = topic.section(QLatin1Char('/'), 1, 1);
        const qint64 n = QJsonDocument::fromJson(payload).object().value("n").toInteger();
        // Numbering is expected to begin at 1, as an unknown name yields 0. The sequence 1, 2, 4
        // gives one gap however many numbers are missing, and a repeated number or a payload
        // without "n" counts as one too.
        if (n != lastN.value(name) + 1)
            ++gaps[name];
        lastN[name] = n;
        ++seen[name];
    }
    qint64 allPublished = 0, allSeen = 0, allGaps = 0;
    // Walks the names that reported a result; a member none of whose readings arrived adds 0 to
    // the seen total.
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
        allPublished += it.value();
        allSeen += seen.value(it.key());
        allGaps += gaps.value(it.key());
    }
    figures::report("fleet, readings seen", double(allSeen), double(allPublished), "readings", 1,
                    figures::Goal::AtLeast);
    figures::note("%d programs (each the main window and its broker connection in a process of "
                  "its own) against %d robot-sim --baud-pace on one mosquitto, \"Rate\" 20, %d s; "
                  "one mosquitto_sub saw %lld of %lld readings published, %lld gaps in their "
                  "numbers",
                  kRobots, kRobots, seconds, static_cast<long long>(allSeen),
                  static_cast<long long>(allPublished), static_cast<long long>(allGaps));
    figures::note("CPU s/s of each: %s (sum %.3f)", qPrintable(cpu.join(QStringLiteral(" "))),
                  cpuSum);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    const char *mode = argc > 1 ? argv[1] : "";
    const auto count = [&](int fallback) { return argc > 2 ? std::atoi(argv[2]) : fallback; };
    if (std::strcmp(mode, "throughput") == 0)
        return throughput(count(10));
    if (std::strcmp(mode, "deadman") == 0)
        return deadman(count(10));
    if (std::strcmp(mode, "restart") == 0)
        return restart(count(5));
    if (std::strcmp(mode, "fleet") == 0)
        return fleet(argv[0], count(10));
    // Internal mode used by fleet: the argument count must be six, the program, the mode, then
    // device, url, name and seconds in the order fleet passes them.
    if (std::strcmp(mode, "fleet-member") == 0 && argc == 6)
        return fleetMember(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]), std::atoi(argv[5]));
    std::fprintf(stderr, "usage: bench_mqtt throughput|deadman|restart|fleet [N]\n");
    return 2;
}
