#pragma once

#include "scan_values.h"

#include <cstddef>
#include <cstdint>

// One scan as one line of comma-separated values. Numbers are written with "." whatever the
// locale, single-precision values in the shortest form that reads back to the same value.
namespace scanrow {

// The header line, newline included.
extern const char kHeader[];

// Room enough for any row.
constexpr std::size_t kMaxRow = 512;

// Writes the row of a scan that ended at utcMs (milliseconds since 1970, UTC) and runMs
// after its run started into buffer (kMaxRow bytes); returns its length, newline included.
// A scan without a reading leaves every column but the times and "reading" empty.
std::size_t format(char *buffer, const ScanValues &scan, std::int64_t utcMs, std::int64_t runMs);

} // namespace scanrow
