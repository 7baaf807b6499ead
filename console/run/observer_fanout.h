#pragma once

#include "command_exchange.h"
#include "scan_values.h"

#include <algorithm>
#include <vector>

// Tells every scan, or every exchange, to the recording or the log (primary, replaced as they
// start and end) and to the observers added for the whole run of the program (telemetry).
class ScanFanOut : public ScanObserver {
public:
    ScanObserver *primary = nullptr;
    std::vector<ScanObserver *> more;

    void scanDone(const ScanValues &scan) override {
        if (primary)
            primary->scanDone(scan);
        for (ScanObserver *observer : more)
            observer->scanDone(scan);
    }
};

class ExchangeFanOut : public ExchangeObserver {
public:
    ExchangeObserver *primary = nullptr;
    std::vector<ExchangeObserver *> more;

    void commandSent(const QByteArray &frame) override {
        if (primary)
            primary->commandSent(frame);
        for (ExchangeObserver *observer : more)
            observer->commandSent(frame);
    }
    void commandEnded(const QByteArray &frame, ExchangeOutcome outcome,
                      const QString &reply) override {
        if (primary)
            primary->commandEnded(frame, outcome, reply);
        for (ExchangeObserver *observer : more)
            observer->commandEnded(frame, outcome, reply);
    }
    void linkEvent(LinkEvent event, const QString &detail) override {
        if (primary)
            primary->linkEvent(event, detail);
        for (ExchangeObserver *observer : more)
            observer->linkEvent(event, detail);
    }
};
