#pragma once

#include "calibration_file.h"
#include "calibration_samples.h"
#include "compass_scan.h"

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class CompassOffsets;
struct ReadingStore;

// The calibration in use, without widgets: it collects the raw readings of the run, holds the
// soft-iron correction the scan applies (none unless switched on), sets the offsets ("+dx"
// and "+dy") to fitted ones as a click does, keeps what they held for "Undo", and keeps what
// was learned of the robot with them. One signal, changed(), tells of every change of the
// correction, the offsets typed or clicked in the compass window included.
class CalibrationInUse : public QObject {
    Q_OBJECT
public:
    // clearHistory: starts the compass history afresh (InitDots); device: the device the
    // current port number opens, for the record.
    CalibrationInUse(const ReadingStore &store, CompassOffsets &offsets,
                     std::function<void()> clearHistory, std::function<QString()> device);
    ~CalibrationInUse() override;

    // After a scan that took a reading: one sum and perhaps one ring entry, nothing more.
    void readingTaken();
    // InitDots cleared the history: the samples' degrees follow it, unless the clearing is
    // this control's own change of the correction (see restore()).
    void historyCleared();
    // A new run may be another robot: its recent readings start afresh.
    void runStarted() { samples_.clearRecent(); }

    // What the scan applies after the offsets: the soft-iron matrix while it is on.
    std::optional<VectorCorrection> vectorCorrection() const;

    // The samples to fit now.
    std::vector<calib::Point> points() const;
    // Readings left out of them for their saturation, since the history was cleared.
    int saturatedCount() const { return samples_.saturatedCount(); }
    const ReadingStore &store() const { return store_; }

    QString offsetXText() const;
    QString offsetYText() const;
    // The offsets as numbers, or nothing when either is not a number.
    std::optional<calib::Point> offsets() const;
    // Writes the offsets (rounded to hundredths, in the locale's form) and starts the
    // history afresh, as a click does. The texts before are kept for undo().
    void setOffsets(calib::Point offset);
    // The soft-iron matrix the scan applies, or none. Changing it starts the history afresh
    // (its dots would mix two corrections); the state before is kept for undo().
    std::optional<calib::Matrix2> softIron() const { return softIron_; }
    void setSoftIron(std::optional<calib::Matrix2> matrix);
    // Offsets and soft iron of a saved calibration, in one undoable step.
    void applyRecord(const calib::CalibrationRecord &record);
    // What is in effect now, with the figures of a fit, for saving.
    calib::CalibrationRecord record(const std::optional<calib::Report> &figures) const;

    // What the motors add to each raw reading now (counts), taken out of it before it joins
    // the samples: the learned motors' field while the wheels turn. None: nothing taken out.
    void setMotorShift(std::function<std::optional<calib::Point>()> shift) {
        motorShift_ = std::move(shift);
    }

    // Whether a reading may join the samples now: not while the robot's motors are being
    // learned (their field is not known yet, and would go into the fit). None: always.
    void setSampleGate(std::function<bool()> gate) { sampleGate_ = std::move(gate); }

    // What was learned of how the robot moves: kept with the calibration (saved, loaded,
    // published). A record without it leaves what was learned as it is.
    const std::optional<calib::LearnedRobot> &learned() const { return learned_; }
    void setLearned(const std::optional<calib::LearnedRobot> &learned);

    bool canUndo() const { return !undo_.empty(); }
    // Puts back the texts and the soft iron of before the last change made here.
    void undo();

    QString device() const { return device_ ? device_() : QString(); }
    // The calibration file saved or loaded last (kept between runs): where the file dialogs
    // start.
    QString lastFile() const { return lastFile_; }
    void setLastFile(const QString &path) { lastFile_ = path; }

signals:
    // The offsets (from here, typed or clicked), the soft iron or what was learned changed.
    void changed();
    // What was learned was set, loaded or forgotten.
    void learnedChanged();

private:
    struct State {
        QString x, y;
        std::optional<calib::Matrix2> softIron;
    };
    // The correction the scan applies: offsets, then the matrix if any.
    struct Binning {
        double x = 0, y = 0;
        std::optional<calib::Matrix2> matrix;
    };
    static std::optional<Binning> binningOf(const State &state);
    State state() const;
    void restore(const State &state);

    const ReadingStore &store_;
    CompassOffsets &offsets_;
    std::function<void()> clearHistory_;
    std::function<QString()> device_;
    calib::CalibrationSamples samples_;
    std::optional<calib::Matrix2> softIron_;
    std::optional<calib::LearnedRobot> learned_;
    std::function<std::optional<calib::Point>()> motorShift_;
    std::function<bool()> sampleGate_;
    std::vector<State> undo_;
    bool correcting_ = false; // a change made here, told once it is whole
    // Set once a change made here moved the correction away from the one the samples'
    // degrees were binned by: further readings are binned by that one, so that a heading
    // keeps its degree. None while the scan's own bearing is the binning's.
    std::optional<Binning> binning_;
    QString lastFile_;
};
