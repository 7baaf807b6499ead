#pragma once

#include "event_wait.h"

#include <sys/resource.h>

// CPU time this process has used so far, user and system, in seconds.
inline double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds used while the event loop runs for ms milliseconds.
inline double cpuDuring(int ms) {
    const double before = cpuSeconds();
    runEvents(ms);
    return cpuSeconds() - before;
}
