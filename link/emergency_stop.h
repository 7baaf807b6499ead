#pragma once

// The robot's last stop, for the ways out of the program that skip the closing of the link:
// the display going away (Qt's xcb plugin calls exit(1) from inside the event loop), exit()
// from inside a library, a fatal error (abort), a crash or a fatal signal (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP, SIGXCPU, SIGSTKFLT), and a termination request
// that the window thread could not serve in time (see ShutdownSignals).
//
// While the link is open the serial device's descriptor is kept in a global slot. At exit
// and in the fatal signals' handlers, "[s]" is written straight to it with write(2), which
// is async-signal-safe: no event loop, no allocation, no lock, no wait for a reply. The
// closing settings are not sent; the robot is stopped. A link closed the normal way clears
// the slot first, so nothing more is written. Only SIGKILL leaves the robot as it was.
class EmergencyStop {
public:
    // Installs the exit handler and the fatal signals' handlers, once per process, and gives
    // the calling (window) thread an alternate signal stack unless it has one, so that a
    // stack overflow's SIGSEGV still stops the robot. Each handler writes the stop, then
    // hands the signal to the handler that was there before (AddressSanitizer's report, say)
    // or lets it end the process as it would have without one.
    static void install();

    // Writes the stop, then ends the process as this signal's default action does (with its
    // status, and a core dump where the default makes one). Async-signal-safe; callable from
    // any thread, even one that blocks the signal.
    [[noreturn]] static void endBySignal(int signalNumber);

    // The link has opened on this descriptor / is about to close it.
    static void arm(int fd);
    static void disarm(int fd);
    static bool armed();

    // How many "[" the bytes written so far to the armed descriptor have left open, as a
    // robot that counts brackets sees them: a frame cut short by the program's end, or one
    // whose rest still waits to go. Set by the link as it writes; lock-free.
    static void setOpenBrackets(int count);
    static int openBrackets();

    // Writes "[s]" to the armed descriptor, if any, as a frame of its own: first a "]" for
    // each bracket left open, then the stop. A full line is waited for briefly (a few short
    // polls), not taken for a failure. Async-signal-safe. True if the whole stop was written.
    static bool writeStop();

    // The bytes written.
    static constexpr const char kStopFrame[] = "[s]";
};
