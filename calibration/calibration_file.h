#pragma once

#include "calibration_report.h"
#include "learned_robot.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace calib {

// A calibration as the operator keeps it: the offsets for "+dx" and "+dy" (added to the raw
// vector, so the negated centre), the soft-iron matrix and whether it is applied, and for
// the record the figures, when and on which device it was made.
struct CalibrationRecord {
    Point offset;
    Matrix2 softIron;
    bool softIronOn = false;
    QDateTime made;
    QString device;
    std::optional<Report> figures;
    // What "Learn the robot" found of how it moves, if it has run.
    std::optional<LearnedRobot> learned;
};

// The verdict as the file and the broker's status write it: "good", "coverage-too-low", ...
QString verdictName(Verdict v);

// The text of a calibration file: one "key value..." line each (words apart by spaces or
// tabs), numbers with "." as the decimal point whatever the locale, "#" starting a comment.
QString calibrationText(const CalibrationRecord &record);

// Reads a calibration file's text. Unknown keys are skipped (newer files still load); a
// missing offset, a number that does not read or is beyond what a 16-bit sensor can need, or
// another format is an error in plain words.
struct ParsedCalibration {
    std::optional<CalibrationRecord> record;
    QString error;
};
ParsedCalibration parseCalibration(const QString &text);

// The same through a file; the error names the file. Only regular files are read (a
// device or a pipe is refused, unopened) and saved over (a save never replaces a device).
bool saveCalibration(const QString &path, const CalibrationRecord &record, QString *error);
ParsedCalibration loadCalibration(const QString &path);

} // namespace calib
