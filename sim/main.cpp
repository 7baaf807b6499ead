/*
 * Runs the simulated robot as a console program: it parses the options, loads a recording if one
 * is given, opens a pseudo-terminal, links a stable name to it on request, prints its path and
 * serves commands until a termination signal quits the event loop. Bad options or a failed setup
 * step end it with status 2.
 */
#include "link_symlink.h"
#include "pty_endpoint.h"
#include "replay_script.h"
#include "robot_model.h"
#include "robot_protocol.h"
#include "sim_options.h"
#include "sim_server.h"
#include "termination_signals.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <random>

namespace {
int complain(const QString &message) {
    std::fprintf(stderr, "robot-sim: %s\n", qPrintable(message));
    return 2;
}
} // namespace

int main(int argc, char *argv[]) {
    // The signal mask as the program inherited it, read before block() runs, so that the replay
    // load below can put it back for a while.
    sigset_t unblocked;
    pthread_sigmask(SIG_SETMASK, nullptr, &unblocked);
    TerminationSignals::block();
    // Without this, writing to a pipe whose reader has gone would kill the process; now the write
    // fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("robot-sim"));

    const SimOptionsResult parsed = parseSimOptions(QCoreApplication::arguments());
    if (parsed.status == SimOptionsResult::Status::Help ||
        parsed.status == SimOptionsResult::Status::Version) {
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    }
    if (parsed.status == SimOptionsResult::Status::Error) {
        complain(parsed.text);
        std::fputs("Try 'robot-sim --help'.\n", stderr);
        return 2;
    }
    SimOptions options = parsed.options;
    // The model, the sensor fault and the line junk all take their seed from this value, drawn at
    // random when none was given.
    options.model.seed = options.seed ? *options.seed : std::random_device{}();

    QString error;
    ReplayScript replay;
    replay.setLoop(options.replayLoop);
    if (!options.replayPath.isEmpty()) {
        // Nothing is running yet that a signal should wait for: while the file is read, a
        // termination signal ends the program at once, as it would without us.
        sigset_t blocked;
        pthread_sigmask(SIG_SETMASK, &unblocked, &blocked);
        const bool loaded = replay.load(options.replayPath, &error);
        pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
        if (!loaded)
            return complain(QStringLiteral("--replay: %1").arg(error));
    }

    PtyEndpoint line;
    if (!line.open(&error))
        return complain(error);

    LinkSymlink link;
    if (!options.linkPath.isEmpty() && !link.create(options.linkPath, line.slavePath(), &error))
        return complain(error);

    TerminationSignals terminations;
    if (!terminations.isValid())
        return complain(QStringLiteral("cannot watch for termination signals"));
    QObject::connect(&terminations, &TerminationSignals::terminationRequested, &app,
                     [] { QCoreApplication::quit(); });

    RobotModel model(options.model);
    RobotProtocol protocol(model, options.testMode);
    if (!options.replayPath.isEmpty())
        protocol.setReplay(&replay);
    SensorFault fault(options.sensorFault.kind(), options.sensorFault.afterSeconds(),
                      options.model.seed);
    if (fault.kind() != SensorFault::Kind::None)
        protocol.setSensorFault(&fault);
    ServeOptions serve;
    serve.silent = options.silent;
    serve.baudPace = options.baudPace;
    serve.garbage = options.garbage;
    serve.trace = options.trace;
    serve.replyDelayMs = options.replyDelayMs;
    // A separate stream, so junk on the line never changes the noise on the readings.
    serve.noiseSeed = options.model.seed ^ 0x9E3779B9u;
    // Declared after the terminal and the protocol it works on, so it is destroyed before them.
    SimServer server(line, protocol, serve);

    // The link exists before the path is announced, so whoever reads the line can use it.
    std::printf("%s\n", qPrintable(line.slavePath()));
    // A piped stdout is fully buffered, so without the flush a script waiting for the path would
    // get nothing while the event loop runs.
    std::fflush(stdout);

    const int status = QCoreApplication::exec();
    link.remove();
    return status;
}
