#pragma once

// The time a termination request has to end the program the orderly way ("s", the closing
// settings, the port closed). A request that the window thread cannot serve (it is stuck in
// a call that the signal does not interrupt: open() of a FIFO, write() into a full pipe)
// takes the emergency path when the grace runs out: "[s]" straight to the device, then the
// process ends with the signal's usual status.
//
// A watchdog thread, started once per process, sleeps until a request begins and then until
// the grace ends; it has every signal blocked, so it never runs a signal handler itself.
class ShutdownGrace {
public:
    // The closing sequence against a robot that never answers: the command on the line, "s"
    // and four settings in test mode, half a second each, is 3 s. Two more for a loaded
    // machine, and no more: the robot drives on until then.
    static constexpr int kGraceMs = 5000;

    // Starts the watchdog, once per process. False if no thread could be made.
    static bool start();

    // A termination signal arrived. True if it is the first request, whose grace now runs;
    // false if one is already pending. Async-signal-safe.
    static bool request(int signalNumber);

    // The request was served (the program is ending its own way) or is withdrawn.
    static void cancel();
};
