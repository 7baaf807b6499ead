#pragma once

#include "record_file.h"
#include "scan_row.h"
#include "scan_values.h"

#include <QObject>
#include <QString>
#include <array>
#include <chrono>

// Records every scan as one row of a CSV file (columns in scan_row.cpp). Each row is on
// disk the moment the scan that made it has ended. A write that fails stops the recording
// with failed(); the run is not disturbed.
class ScanRecorder : public QObject, public ScanObserver {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit ScanRecorder(QObject *parent = nullptr);

    // Opens the file to record into. Appending is refused unless the file is a recording
    // already (or empty), so that rows never end up in someone else's file. On success
    // *error holds a note for the operator, or is empty (see RecordFile::open).
    bool open(const QString &path, RecordFile::Mode mode, QString *error);
    // Ends the recording; the file keeps every row written.
    void stop();

    bool isRecording() const { return file_.isOpen(); }
    QString path() const { return file_.path(); }
    long long rows() const { return rows_; }

    // The start of the run that the "run_s" column counts from.
    void setRunStart(Clock::time_point start) { runStart_ = start; }

    void scanDone(const ScanValues &scan) override;

signals:
    // The recording has stopped because the file could not be written; says why.
    void failed(const QString &message);

private:
    bool writeLine(const char *line, std::size_t size);

    RecordFile file_;
    bool headerDue_ = false;
    long long rows_ = 0;
    Clock::time_point runStart_ = Clock::now();
    std::array<char, scanrow::kMaxRow> row_{};
};
