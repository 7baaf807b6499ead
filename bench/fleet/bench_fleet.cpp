// bench_fleet [SECONDS] [ROBOTS]   ROBOTS programs (default 50), each against a robot-sim of
//                                  its own, on one mosquitto, and one fleet view in a process of
//                                  its own: how often every tile is updated and the view's CPU
//                                  over SECONDS (default 10); then, with every robot driving,
//                                  "Stop all" clicked in the view: its message at every
//                                  program's connection, and "s" at every robot with no drive
//                                  command after it, where the programs take the stop.
// bench_fleet view URL ROBOTS SECONDS   the fleet view's side (run by the above).
#include "figures.h"
#include "fleet_commander.h"
#include "fleet_window.h"
#include "mqtt_broker.h"
#include "mqtt_client.h"
#include "process_usage.h"
#include "sim_process.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace {

// Padded to two digits: 7 gives bot-07, 100 gives bot-100. The bench names its programs with this
// and the view looks its tiles up with it, in separate processes, so both must build the names the
// same way.
QString robotName(int i) {
    return QStringLiteral("bot-%1").arg(i, 2, 10, QLatin1Char('0'));
}

BrokerUrl urlOf(const QString &text) {
    QString error;
    return *BrokerUrl::parse(text, &error);
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

// The fleet view, as `robot-compass --fleet` runs it, with its tiles' updates timed.
int view(const QString &url, int robots, int seconds) {
    FleetCommander::Settings settings;
    settings.broker = urlOf(url);
    settings.name = QStringLiteral("bench-view");
    FleetCommander commander(settings);
    FleetWindow window(commander);
    // Times of the updates by robot name, filled only while measuring is set, so the start-up
    // traffic stays out.
    QHash<QString, std::vector<double>> updates;
    bool measuring = false;
    QObject::connect(&window, &FleetWindow::tileUpdated, [&](const QString &robot) {
        if (measuring)
            updates[robot].push_back(usage::monotonicSeconds());
    });
    commander.start();
    window.show();
    // A robot counts once it is online and has a bearing: a program that has merely connected does
    // not yet give its tile the updates to be timed.
    const auto allOnline = [&] {
        int online = 0;
        for (const RobotState &r : commander.model().robots())
            online += r.online && r.bearing ? 1 : 0;
        return online >= robots;
    };
    if (!waitUntil(allOnline, 120000)) {
        // This line has none of the keys the bench looks for. The bench sees the process end
        // without "updates" and prints this text as the reason.
        std::printf("error only %d robots seen\n", int(commander.model().robots().size()));
        return 1;
    }
    // Lets the burst of first messages pass before the window opens.
    QTest::qWait(2000);
    measuring = true;
    const double cpu0 = usage::cpuSeconds();
    const double t0 = usage::monotonicSeconds();
    QTest::qWait(seconds * 1000);
    const double t1 = usage::monotonicSeconds();
    // Divided by the time that really passed, since the wait may run over the seconds asked for.
    const double cpu = (usage::cpuSeconds() - cpu0) / (t1 - t0);
    measuring = false;
    // The longest time a tile went without an update, the window's edges included.
    double worst = 0;
    long long count = 0;
    // Goes by the expected names, not by the keys in the table: a robot without any update has an
    // empty list and counts with the whole window as its gap.
    for (int i = 0; i < robots; ++i) {
        const std::vector<double> &times = updates.value(robotName(i));
        count += static_cast<long long>(times.size());
        // Starts at the window's opening. With updates at 0.4 and 1.1 s in a window of 2 s the
        // gaps are 0.4, 0.7 and 0.9, the last one added after the loop.
        double last = t0;
        for (const double t : times) {
            worst = std::max(worst, t - last);
            last = t;
        }
        worst = std::max(worst, t1 - last);
    }
    // "updates" comes last because the bench takes it as the sign that "cpu" and "gap" are there
    // too.
    std::printf("cpu %.5f\ngap %.4f\nupdates %lld\n", cpu, worst, count);
    // Standard output is a pipe here and therefore buffered; without the flush the bench would go
    // on waiting for these lines.
    std::fflush(stdout);

    // "stop" on standard input: "Stop all" clicked.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    bool clicked = false;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[64];
        // The read takes the input away, or the notifier would fire again at once. Whatever
        // arrives counts as the request, and only the first time; end of file does not.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0 || clicked)
            return;
        clicked = true;
        // Taken before the click, so the view's own handling of it is part of the measured delay.
        // The monotonic clock is common to the processes of one machine, so the bench can subtract
        // this from its own times.
        const double at = usage::monotonicSeconds();
        QTest::mouseClick(window.stopAllButton(), Qt::LeftButton);
        std::printf("clicked %.6f\n", at);
        std::fflush(stdout);
    });
    if (!waitUntil([&] { return clicked; }, 60000))
        return 1;
    // Keeps the event loop running so the stop gets out, and for longer than the 2.5 s in which
    // the bench collects arrivals.
    QTest::qWait(3000);
    return 0;
}

// The frames robot-sim was sent, with their times.
struct Frame {
    // Seconds, to be compared with the view's click time.
    double at;
    QByteArray frame;
};
std::vector<Frame> commandsIn(const QString &tracePath) {
    std::vector<Frame> frames;
    QFile file(tracePath);
    if (!file.open(QIODevice::ReadOnly))
        return frames;
    // A line such as "12345678 cmd [s]" becomes 12.345678 and "[s]"; lines of another kind or with
    // fewer words are passed over. A trace that cannot be opened gives the same empty list as one
    // without commands.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() >= 3 && words[1] == "cmd")
            frames.push_back({words[0].toDouble() / 1e6, words[2]});
    }
    return frames;
}

int bench(const char *self, int seconds, int robots) {
    MqttBroker broker;
    // notMeasured decides whether a missing broker may pass as a skipped measurement (0) or is a
    // failure (1).
    if (!broker.start())
        return figures::notMeasured("fleet view", "mosquitto did not start") ? 0 : 1;
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The programs get an empty settings directory, so the user's own settings neither influence
    // the figures nor are changed by them.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());

    // Declared before the programs and so destroyed after them: no robot disappears while its
    // program is still running.
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<QProcess>> programs;
    for (int i = 0; i < robots; ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        if (!sims.back()->start({QStringLiteral("--baud-pace")})) {
            figures::notMeasured("fleet view", qPrintable(sims.back()->error()));
            return 1;
        }
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setStandardOutputFile(QProcess::nullDevice());
        program->setStandardErrorFile(QProcess::nullDevice());
        // A deadman far beyond the measurement: the only "s" in it is the one Stop all brings.
        program->start(QStringLiteral(ROBOT_COMPASS_EXE),
                       {QStringLiteral("--port"), QStringLiteral("1=") + sims.back()->slavePath(),
                        QStringLiteral("--start"), QStringLiteral("1"), QStringLiteral("--mqtt"),
                        broker.url(), QStringLiteral("--mqtt-name"), robotName(i),
                        QStringLiteral("--mqtt-drive"), QStringLiteral("--mqtt-deadman"),
                        QStringLiteral("10000")});
        programs.push_back(std::move(program));
    }

    // What each program's connection receives of a stop: a client of the same broker
    // subscribed as the program is, one for every robot.
    std::vector<std::unique_ptr<MqttClient>> listeners;
    // Robot name to the time of the first stop its listener received.
    QHash<QString, double> stopArrived;
    for (int i = 0; i < robots; ++i) {
        MqttClient::Settings s;
        s.broker = urlOf(broker.url());
        // Each needs an id of its own: an MQTT broker drops a connected client when another
        // connects under the same id.
        s.clientId = QStringLiteral("bench-listener-%1").arg(i);
        auto listener = std::make_unique<MqttClient>(s);
        // Captured by value below, since the handler outlives this pass of the loop.
        const QString name = robotName(i);
        listener->subscribe(QStringLiteral("robot-compass/all/stop"));
        listener->subscribe(QStringLiteral("robot-compass/%1/stop").arg(name));
        QObject::connect(listener.get(), &MqttClient::messageReceived,
                         [&stopArrived, name](const QString &, const QByteArray &) {
                             // Both topics end up here; only the first arrival is kept, so a later
                             // message cannot make the delay look longer.
                             if (!stopArrived.contains(name))
                                 stopArrived.insert(name, usage::monotonicSeconds());
                         });
        listener->start();
        listeners.push_back(std::move(listener));
    }
    MqttClient::Settings driverSettings;
    driverSettings.broker = urlOf(broker.url());
    driverSettings.clientId = QStringLiteral("bench-driver");
    MqttClient driver(driverSettings);
    driver.start();

    QProcess viewer;
    // Output arrives in pieces of any size, so it is collected here and searched as a whole each
    // time.
    QByteArray viewOut;
    QObject::connect(&viewer, &QProcess::readyReadStandardOutput,
                     [&] { viewOut += viewer.readAllStandardOutput(); });
    QProcessEnvironment viewEnv = env;
    viewer.setProcessEnvironment(viewEnv);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // This same program again, with the four arguments that main takes for the view's side.
    viewer.start(QString::fromLocal8Bit(self), {QStringLiteral("view"), broker.url(),
                                                QString::number(robots), QString::number(seconds)});
    // Looks for a line made of the key, a space and a number: "gap 0.4210" gives 0.421 for "gap".
    // Empty as long as no such line has come.
    const auto value = [&](const char *key) -> std::optional<double> {
        for (const QByteArray &line : viewOut.split('\n'))
            if (line.startsWith(QByteArray(key) + ' '))
                return line.mid(int(std::strlen(key)) + 1).toDouble();
        return std::nullopt;
    };
    // The view may take 120 s to see every robot and 2 s to settle on top of the measurement; the
    // 180 s cover that with room to spare. A view that ends early ends the wait as well.
    const bool measured = waitUntil(
        [&] { return value("updates").has_value() || viewer.state() == QProcess::NotRunning; },
        seconds * 1000 + 180000);
    // All are asked to end before any is waited for, so they shut down side by side instead of one
    // after another. One that takes longer than 5 s is killed.
    const auto cleanUp = [&] {
        for (auto &program : programs)
            program->terminate();
        for (auto &program : programs)
            if (!program->waitForFinished(5000))
                program->kill();
        viewer.kill();
        viewer.waitForFinished(5000);
    };
    // The wait also succeeds when the view has merely ended, so the value itself is checked before
    // it is used below.
    if (!measured || !value("updates")) {
        figures::notMeasured("fleet view, tiles", qPrintable(QString::fromUtf8(viewOut.trimmed())));
        cleanUp();
        return 1;
    }
    figures::report("fleet view, longest time a tile went without an update", *value("gap"), 1.0,
                    "s", 1, figures::Goal::AtMost);
    figures::report("fleet view, CPU", *value("cpu"), 0.1, "s/s", 1, figures::Goal::AtMost);
    figures::note("%d programs, each against a robot-sim --baud-pace of its own, on one mosquitto; "
                  "the view in a process of its own (offscreen): %.0f tile updates in %d s",
                  robots, *value("updates"), seconds);

    // Every robot driving, then "Stop all". Each command twice, without and with the time it
    // was sent: a program may refuse either form (an unknown key, or no time), not both.
    for (int i = 0; i < robots; ++i) {
        const QString topic = QStringLiteral("robot-compass/%1/drive").arg(robotName(i));
        driver.publish(topic, R"({"left":5,"right":5,"client":"bench"})");
        driver.publish(topic, QByteArray(R"({"left":5,"right":5,"client":"bench","time":)") +
                                  QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + '}');
    }
    // Time for the commands to pass through broker and program and show up in the robots' traces.
    QTest::qWait(1000);
    int driving = 0;
    for (auto &sim : sims)
        for (const Frame &f : commandsIn(sim->tracePath()))
            if (f.frame == "[=5,5]") {
                // Counted once for each robot, however many times the command was repeated.
                ++driving;
                break;
            }
    viewer.write("stop\n");
    if (!waitUntil([&] { return value("clicked").has_value(); }, 10000)) {
        figures::notMeasured("fleet, Stop all", "the view did not click");
        cleanUp();
        return 1;
    }
    const double clicked = *value("clicked");
    // A fixed wait rather than one that ends with the last stop, so that drive commands coming
    // after it are caught too.
    QTest::qWait(2500);

    std::vector<double> reached;
    for (int i = 0; i < robots; ++i)
        if (stopArrived.contains(robotName(i)))
            reached.push_back(stopArrived.value(robotName(i)) - clicked);
    // The worst of those that did arrive would hide the lost ones, so no figure is given unless
    // every robot has one.
    if (int(reached.size()) < robots)
        figures::notMeasured(
            "fleet, Stop all at a subscriber of every robot",
            qPrintable(
                QStringLiteral("%1 of %2 connections got it").arg(reached.size()).arg(robots)));
    else
        figures::report("fleet, Stop all at a subscriber of every robot, worst",
                        *std::max_element(reached.begin(), reached.end()), 0.5, "s", 1,
                        figures::Goal::AtMost);

    // "s" at the robots, where the programs take the stop.
    std::vector<double> stopped;
    int drivesAfter = 0;
    for (auto &sim : sims) {
        // Empty until this robot's first "[s]" after the click, which also separates the drive
        // commands that count from those that do not.
        std::optional<double> at;
        for (const Frame &f : commandsIn(sim->tracePath())) {
            // Earlier frames belong to the driving phase. With the click at 100.000, "[=5,5]" at
            // 100.010, "[s]" at 100.030 and "[=5,5]" at 100.050, the delay is 0.030 s and one
            // drive command came after the stop.
            if (f.at < clicked)
                continue;
            if (!at && f.frame == "[s]")
                at = f.at - clicked;
            else if (at && f.frame.startsWith("[="))
                ++drivesAfter;
        }
        if (at)
            stopped.push_back(*at);
    }
    figures::note("%d of %d robots were driving (\"=5,5\") when \"Stop all\" was clicked", driving,
                  robots);
    // As with the listeners, a worst value is given only when every robot stopped; otherwise the
    // count is noted instead.
    if (int(stopped.size()) == robots) {
        figures::report("fleet, Stop all to \"s\" at every robot, worst",
                        *std::max_element(stopped.begin(), stopped.end()), 0.5, "s", 1,
                        figures::Goal::AtMost);
        // Fewer than one: none.
        figures::report("fleet, drive commands after the stop", drivesAfter, 1, "commands", 1,
                        figures::Goal::Below);
    } else {
        figures::note(
            "\"s\" reached %d of %d robots within 2.5 s: the programs of this build do "
            "not take robot-compass/all/stop, so the figure above (the message at a client "
            "subscribed as each program is) is the view's side",
            int(stopped.size()), robots);
    }
    cleanUp();
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    // Any other number of arguments after "view" falls through to the bench, where atoi makes 0 of
    // the word and the usage line is printed.
    if (argc == 5 && std::strcmp(argv[1], "view") == 0)
        return view(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int robots = argc > 2 ? std::atoi(argv[2]) : 50;
    // Also catches text that is no number, which atoi turns into 0.
    if (seconds <= 0 || robots <= 0) {
        std::fprintf(stderr, "usage: bench_fleet [SECONDS] [ROBOTS]\n");
        return 2;
    }
    return bench(argv[0], seconds, robots);
}
