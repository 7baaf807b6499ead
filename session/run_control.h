#pragma once

#include <QString>
#include <optional>

// The run flags and what "Start", "Stop", a close request and the scan tick do to them.
//
//   Idle      running=false stopped=true   "Start" -> Running
//   Running   running=true  stopped=true   "Stop" or a close request -> Stopping
//   Stopping  running=false stopped=false  next scan tick closes the link -> Idle
class RunControl {
public:
    enum class State { Idle, Running, Stopping };
    enum class TickAction {
        None,      // idle: nothing to do
        Scan,      // a run is on: poll the sensor
        CloseLink, // a stop was asked for: close the link, then linkClosed()
    };

    bool running = false;
    bool stopped = true;
    // A close request was refused because a run was on. Nothing acts on it.
    bool killreqd = false;

    State state() const;

    // "Start" clicked. False when a start is already under way (its greeting still waits)
    // or a run is on: the click is ignored then.
    bool beginStart();
    // The start sequence has finished: the run is on.
    void startCompleted();
    // The start sequence was cut short (the program is closing): no run begins.
    void abandonStart() { starting_ = false; }
    bool starting() const { return starting_; }

    // "Stop" clicked. True if a run was on and is now stopping.
    bool requestStop();
    // A close request during a run: refused, the run stops instead.
    void refuseClose();

    TickAction tickAction() const;
    void linkClosed() { stopped = true; }

    // The scan period typed in the "Rate" box: the number rounded to nearest (ties to
    // even), 1 to 10000 ms; anything else gives none and the scan timer stops.
    static std::optional<int> scanInterval(const QString &rateText);

private:
    bool starting_ = false;
};
