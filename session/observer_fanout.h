#pragma once

#include "command_exchange.h"
#include "scan_values.h"

#include <algorithm>
#include <vector>

// Tells every scan, or every exchange, to the recording or the log (primary, replaced as they
// start and end) and to the observers added for the whole run of the program (telemetry).
template <class Observer> class FanOut : public Observer {
public:
    Observer *primary = nullptr;
    std::vector<Observer *> more;

    void remove(Observer *observer) {
        more.erase(std::remove(more.begin(), more.end(), observer), more.end());
    }
    // What the source tells: the fan-out stands between only when there is more than the
    // primary.
    Observer *target() { return more.empty() ? primary : this; }

protected:
    template <class Tell> void each(Tell tell) {
        if (primary)
            tell(primary);
        for (Observer *observer : more)
            tell(observer);
    }
};

class ScanFanOut : public FanOut<ScanObserver> {
public:
    void scanDone(const ScanValues &scan) override {
        each([&](ScanObserver *observer) { observer->scanDone(scan); });
    }
};

class ExchangeFanOut : public FanOut<ExchangeObserver> {
public:
    void commandSent(const QByteArray &frame) override {
        each([&](ExchangeObserver *observer) { observer->commandSent(frame); });
    }
    void commandEnded(const QByteArray &frame, ExchangeOutcome outcome,
                      const QString &reply) override {
        each([&](ExchangeObserver *observer) { observer->commandEnded(frame, outcome, reply); });
    }
    void linkEvent(LinkEvent event, const QString &detail) override {
        each([&](ExchangeObserver *observer) { observer->linkEvent(event, detail); });
    }
};
