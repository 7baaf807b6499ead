// A program that opens no link of its own: the device named by its second argument (a
// pseudo-terminal's slave) stands for the serial device. It arms the emergency stop on it
// (unless told not to) and leaves the way its first argument names, so that a test can see
// what the robot would have received.
#include "emergency_stop.h"
#include "shutdown_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A real invalid store, kept out of UndefinedBehaviorSanitizer's null check: under it the
// sanitizer would end the process itself before the segmentation fault this stands for.
__attribute__((no_sanitize("undefined"))) void storeThroughNull() {
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}

// Never reached: it only keeps the compiler from seeing an endless recursion.
volatile int deepest = -1;

// Each call keeps a frame of its own (the volatile array, the addition after the call: no
// tail call), so the recursion runs into the end of the stack.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth == deepest)
        return 0;
    return recurse(depth + 1) + frame[0];
}

// The window thread stuck in a call that a signal handler with SA_RESTART does not
// interrupt, its event loop (and the self-pipe) never run again.
int stuckInOpen(int argc, char *argv[], int device, const char *fifo) {
    QCoreApplication app(argc, argv);
    ShutdownSignals signals_;
    QObject::connect(&signals_, &ShutdownSignals::shutdownRequested, &app, [device] {
        EmergencyStop::disarm(device); // the link closed the orderly way
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &app, [fifo] {
        std::puts("ready");
        std::fflush(stdout);
        if (fifo[0] != '\0')
            ::open(fifo, O_RDONLY); // no writer ever comes
    });
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc < 3)
        return 2;
    const char *way = argv[1];
    const char *device = argv[2];
    const char *extra = argc > 3 ? argv[3] : "";
    const auto is = [way](const char *name) { return std::strcmp(way, name) == 0; };
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    // Opened as the serial port opens it.
    const int fd = ::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return 3;
    // The greeting: the peer sees the line in use, then its close when the probe has gone.
    if (::write(fd, "[t]", 3) != 3)
        return 3;
    EmergencyStop::install();
    if (!is("never-opened"))
        EmergencyStop::arm(fd);
    if (is("closed-first"))
        EmergencyStop::disarm(fd);

    if (is("open-frame")) {
        // The program ends while a scan's frame is half written: "[[iC0" of "[[iC0=2]]".
        if (::write(fd, "[[iC0", 5) != 5)
            return 3;
        EmergencyStop::setOpenBrackets(2);
        std::abort();
    }
    if (is("full-line")) {
        // The line is full (the robot reads nothing for a moment) when the program crashes.
        const char filler[512] = {};
        while (::write(fd, filler, sizeof filler) > 0) {
        }
        if (errno != EAGAIN)
            return 3;
        std::abort();
    }
    if (is("exit")) // as Qt's xcb plugin does when the display goes away
        std::exit(1);
    if (is("abort")) // qFatal, a failed assertion
        std::abort();
    if (is("segfault"))
        storeThroughNull();
    if (is("raise")) // a fatal signal by its number
        ::raise(std::atoi(extra));
    if (is("uncaught")) // an exception nobody catches
        throw std::runtime_error("uncaught");
    if (is("stack-overflow"))
        return recurse(0);
    if (is("stuck-in-open")) // the FIFO to block in; empty: the event loop stays free
        return stuckInOpen(argc, argv, fd, extra);
    return 0;
}
