#pragma once

#include "form1.h"
#include "port_map.h"

#include <QString>
#include <functional>
#include <memory>

// The real main window with port 1 mapped to a robot's device, driven as the operator
// would: type the port and the rate, press "Start", press "Stop".
class Form1Rig {
public:
    explicit Form1Rig(const QString &device);
    ~Form1Rig();

    QString error() const { return error_; }
    Form1 &form() { return *form_; }

    // Types the rate, presses "Start" and waits for the run to be on; with
    // BENCH_CALIBRATION_WINDOW=1 in the environment it opens the calibration window then.
    bool start(const QString &rate);
    // Presses "Stop" and waits for the link to be closed.
    bool stop();

    // Lets the event loop run (and sleep) for this long.
    static void runFor(int ms);
    // Lets the event loop run until done() holds, looking every checkMs, or the time is up.
    static bool runUntil(const std::function<bool()> &done, int checkMs, int timeoutMs);

private:
    PortMap ports_;
    std::unique_ptr<Form1> form_;
    QString error_;
};
