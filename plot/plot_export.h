#pragma once

#include "plot_buffer.h"

#include <QString>

// The readings of a stretch of the plot as a recording: the same header and columns as
// --record writes, one row a reading.
namespace plotexport {

// Writes the samples with t0 <= t <= t1 to path (the file appears only once complete);
// returns the rows written, or -1 with *error saying why.
long long writeCsv(const PlotBuffer &buffer, double t0, double t1, const QString &path,
                   QString *error);

} // namespace plotexport
