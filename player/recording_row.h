#pragma once

#include "recorded_scan.h"

#include <QString>
#include <cstdint>
#include <optional>

// Reads back the rows --record writes (recording/scan_row.h): the inverse of scanrow::format.
namespace recordingrow {

// The header line without its line end.
bool isHeader(const char *begin, const char *end);

// The row's values, or *why in plain words (which column, what was wrong). begin .. end is
// the line without its line end (a trailing '\r' is allowed).
bool parse(const char *begin, const char *end, RecordedScan *row, QString *why);

// Only the "run_s" column, in milliseconds: what indexing a large file needs of each row.
std::optional<std::int64_t> runMs(const char *begin, const char *end);

// "2026-12-22T10:21:07.315Z" as milliseconds since 1970.
std::optional<std::int64_t> utcMs(const char *begin, const char *end);

} // namespace recordingrow
