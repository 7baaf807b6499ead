#pragma once

#include "recorded_scan.h"

#include <QObject>
#include <QString>

// Readings that come from elsewhere than the run's own scans (a recording played back, and
// whatever else may one day feed the windows): the program takes each into its reading store
// and windows as it takes a scan's. While a source is active no run may start.
class ReadingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ReadingSource() override = default;

    // Where on the source's time line the readings are now, and how long it is.
    virtual double position() const = 0;
    virtual double duration() const = 0;

signals:
    // What was shown no longer leads up to what comes next (a seek, a new file): the
    // history and the plot start again.
    void restarted();
    // The next readings belong to a new run: the history is cleared as "Start" clears it.
    void runBegan(int run);
    // One scan, reading or not.
    void scanArrived(const RecordedScan &scan);
    // A batch of scans has arrived: the windows show them now.
    void batchEnded();
    // A line of the exchange log, at its time; utcMs: when it was written, as near as the
    // recording's rows tell.
    void logLine(const QString &event, const QString &text, qint64 utcMs);
    // Playing, paused, the position or the speed changed.
    void changed();
    // The source cannot go on (a bad row); why says so, with the line.
    void failed(const QString &why);
};
