/*
 * Gathers the header and the rows in memory and writes them in one go through a QSaveFile. The
 * target is checked before anything is opened, and failures return -1 with the reason in *error.
 */
#include "plot_export.h"

#include "safe_file.h"
#include "scan_row.h"

#include <QSaveFile>
#include <array>
#include <cstring>

namespace plotexport {

long long writeCsv(const PlotBuffer &buffer, double t0, double t1, const QString &path,
                   QString *error) {
    if (!safefile::saveTargetAllowed(path, error))
        return -1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return -1;
    }
    QByteArray text(scanrow::kHeader);
    std::array<char, scanrow::kMaxRow> row{};
    long long rows = 0;
    for (std::size_t i = buffer.lowerBound(t0); i < buffer.size(); ++i) {
        const PlotSample &s = buffer.at(i);
        // lowerBound skipped what lies before t0, so the first sample past t1 ends the stretch.
        if (s.t > t1)
            break;
        const std::size_t size = scanrow::format(row.data(), s.toScan(), s.utcMs, s.runMs);
        text.append(row.data(), static_cast<qsizetype>(size));
        ++rows;
    }
    // Only commit puts the file at path; returning before it leaves an earlier file there
    // untouched.
    if (file.write(text) != text.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return -1;
    }
    return rows;
}

} // namespace plotexport
