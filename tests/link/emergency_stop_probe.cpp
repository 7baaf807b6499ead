// A program that opens no link of its own: its standard output stands for the serial device.
// It arms the emergency stop on it (unless told not to) and leaves the way its argument
// names, so that a test can see what the robot would have received.
#include "emergency_stop.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// A real invalid store, kept out of UndefinedBehaviorSanitizer's null check: under it the
// sanitizer would end the process itself before the segmentation fault this stands for.
__attribute__((no_sanitize("undefined"))) void storeThroughNull() {
    volatile int *volatile nowhere = nullptr;
    *nowhere = 1;
}
} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2)
        return 2;
    const char *way = argv[1];
    const auto is = [way](const char *name) { return std::strcmp(way, name) == 0; };
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);

    EmergencyStop::install();
    if (!is("never-opened"))
        EmergencyStop::arm(STDOUT_FILENO);
    if (is("closed-first"))
        EmergencyStop::disarm(STDOUT_FILENO);

    if (is("open-frame")) {
        // The program ends while a scan's frame is half written: "[[iC0" of "[[iC0=2]]".
        if (::write(STDOUT_FILENO, "[[iC0", 5) != 5)
            return 3;
        EmergencyStop::setOpenBrackets(2);
        std::abort();
    }
    if (is("full-line")) {
        // The line is full (the robot reads nothing for a moment) when the program crashes.
        ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        const char filler[512] = {};
        while (::write(STDOUT_FILENO, filler, sizeof filler) > 0) {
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
    if (is("bus"))
        ::raise(SIGBUS);
    if (is("uncaught")) // an exception nobody catches
        throw std::runtime_error("uncaught");
    return 0;
}
