#pragma once

#include <cstdint>

// What this process uses, read from the kernel.
namespace usage {

// User plus system CPU time of the whole process, seconds.
double cpuSeconds();
// Resident set size, bytes (VmRSS of /proc/self/status); 0 if it cannot be read.
std::int64_t residentBytes();
// A monotonic clock, seconds, comparable across processes (CLOCK_MONOTONIC).
double monotonicSeconds();

} // namespace usage
