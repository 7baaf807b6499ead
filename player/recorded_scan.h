#pragma once

#include "scan_values.h"

#include <QMetaType>
#include <cstdint>

// One row of a recording as the program takes it back: the scan's values, when it ended, and
// where it falls on the recording's time line (its runs one after the other).
struct RecordedScan {
    ScanValues values;
    std::int64_t utcMs = 0;
    std::int64_t runMs = 0;
    double t = 0; // seconds from the recording's first row
};

Q_DECLARE_METATYPE(RecordedScan)
