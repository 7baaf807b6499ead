#include "shutdown_signals.h"

#include "emergency_stop.h"
#include "shutdown_grace.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int pipeFds[2] = {-1, -1};

// Signals whose default action ends the process, sent from outside while the program itself
// is sound: each is served as closing the window is, with "s" and the closing settings.
// SIGHUP: the terminal that started the program closed. SIGQUIT: Ctrl+\ at that terminal
// (its core dump is only made when the grace runs out). SIGPWR: the power is failing, and
// the system has time to shut down in order. SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGIO and the real-time signals: the program uses none of them (no timers, no O_ASYNC),
// so one that arrives was sent to end it or sent by mistake. Either way the program ends
// with the robot stopped, not driving. The faults are EmergencyStop's.
std::vector<int> terminationSignals() {
    std::vector<int> list{SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                          SIGALRM, SIGVTALRM, SIGPROF, SIGPWR,  SIGIO};
    for (int realTime = SIGRTMIN; realTime <= SIGRTMAX; ++realTime)
        list.push_back(realTime);
    return list;
}

// What each handled signal did before, to put it back.
struct sigaction previousActions[NSIG];
bool handled[NSIG];

void onSignal(int signalNumber) {
    // Asked again while the first request is still pending: the window thread is stuck or
    // the operator will not wait.
    if (!ShutdownGrace::request(signalNumber))
        EmergencyStop::endBySignal(signalNumber);
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Nothing to do if the pipe is full: a shutdown is already pending.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[0], &byte, 1);
    errno = savedErrno;
}

void onWriteFailureSignal(int) {}

bool install(int signalNumber, void (*handler)(int), struct sigaction *previous) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, previous) == 0;
}

// A signal ignored when the program started (nohup's SIGHUP, SIGINT in a script's background
// job) does not end it, so the robot is not left driving: it stays ignored.
bool ignoredAtStart(int signalNumber) {
    struct sigaction current = {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
           current.sa_handler == SIG_IGN;
}

} // namespace

ShutdownSignals::ShutdownSignals(QObject *parent) : QObject(parent) {
    if (pipeFds[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeFds) != 0) {
        pipeFds[0] = pipeFds[1] = -1;
        return;
    }
    ShutdownGrace::start();
    notifier_ = new QSocketNotifier(pipeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::onReadable);
    for (const int signalNumber : terminationSignals()) {
        if (!ignoredAtStart(signalNumber))
            handled[signalNumber] = install(signalNumber, onSignal, &previousActions[signalNumber]);
    }
}

ShutdownSignals::~ShutdownSignals() {
    if (!notifier_)
        return;
    for (const int signalNumber : terminationSignals()) {
        if (handled[signalNumber])
            ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
        handled[signalNumber] = false;
    }
    // Served: the program is on its way out, or this instance's owner is done with it.
    ShutdownGrace::cancel();
    delete notifier_;
    notifier_ = nullptr;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void ShutdownSignals::ignoreWriteFailureSignals() {
    for (const int signalNumber : {SIGPIPE, SIGXFSZ})
        install(signalNumber, onWriteFailureSignal, nullptr);
}

void ShutdownSignals::onReadable() {
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(pipeFds[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            emit shutdownRequested(bytes[i]);
    }
}
