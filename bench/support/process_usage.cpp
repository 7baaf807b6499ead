/*
 * Reads this process's CPU time, resident memory and a monotonic clock straight from the system,
 * keeping no state between calls.
 */
#include "process_usage.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

namespace usage {

double cpuSeconds() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    return self.ru_utime.tv_sec + self.ru_stime.tv_sec +
           (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
}

std::int64_t residentBytes() {
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    // Stays 0 if no VmRSS line is found. The kernel gives kibibytes, so 2048 becomes 2097152
    // bytes.
    long long kib = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            std::sscanf(line + 6, "%lld", &kib);
            break;
        }
    }
    std::fclose(status);
    return kib * 1024;
}

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

} // namespace usage
