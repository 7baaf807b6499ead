/*
 * Turns each finished scan into a CSV row and hands it to the record file, from open() until
 * stop() or the first failed write. scanDone() formats into row_ and sends the result through
 * writeLine(); whether file_ is open decides if a scan is recorded at all.
 */
#include "scan_recorder.h"

#include <cstring>

ScanRecorder::ScanRecorder(QObject *parent) : QObject(parent) {}

bool ScanRecorder::open(const QString &path, RecordFile::Mode mode, QString *error) {
    stop();
    if (!file_.open(path, mode, error, QByteArray(scanrow::kHeader),
                    QStringLiteral("%1 is not a robot-compass recording (its first line is not "
                                   "the header of one): rows are only added to a recording")
                        .arg(path)))
        return false;
    headerDue_ = file_.startedEmpty();
    // Counts this recording's rows only: rows an appended file already held are left out.
    rows_ = 0;
    return true;
}

void ScanRecorder::stop() {
    file_.close();
}

bool ScanRecorder::writeLine(const char *line, std::size_t size) {
    QString error;
    if (file_.write(line, size, &error))
        return true;
    // The failed write has closed the file, so scanDone() returns early from now on and failed()
    // is emitted once per recording.
    emit failed(QStringLiteral("Recording stopped: %1. %2; the run goes on.")
                    .arg(error, RecordFile::keptText(file_.failure(), QStringLiteral("rows"))));
    return false;
}

void ScanRecorder::scanDone(const ScanValues &scan) {
    if (!file_.isOpen())
        return;
    // The header goes with the first row, so that a file that cannot be written fails
    // where every later row would, with the same message.
    if (headerDue_) {
        if (!writeLine(scanrow::kHeader, std::strlen(scanrow::kHeader)))
            return;
        headerDue_ = false;
    }
    using namespace std::chrono;
    // The wall clock can jump when it is set; run_s uses the steady clock and does not.
    const auto utcMs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto runMs = duration_cast<milliseconds>(Clock::now() - runStart_).count();
    const std::size_t size = scanrow::format(row_.data(), scan, utcMs, runMs);
    if (writeLine(row_.data(), size))
        ++rows_;
}
