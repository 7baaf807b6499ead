#pragma once

#include "scan_values.h"

#include <QString>
#include <optional>

class CommandExchange;
class CompassOffsets;
struct ReadingStore;
struct SensorFields;

// A 2x2 matrix the scan applies to the corrected vector after the offsets: the soft-iron
// correction of a calibration.
struct VectorCorrection {
    double xx = 1, xy = 0, yx = 0, yy = 1;
};

// What the scan reads from the compass window at the moment it needs it.
class ScanInputs {
public:
    virtual ~ScanInputs() = default;
    virtual bool showRaw() const = 0; // "Show Raw values"
    // Nothing unless a soft-iron correction is switched on.
    virtual std::optional<VectorCorrection> vectorCorrection() const { return std::nullopt; }
};

// One poll of the compass sensor.
class CompassScan {
public:
    enum class Result {
        NotRun,    // link closed or no run: nothing happened, nothing to redraw
        NoReading, // the sensor did not answer properly: redraw the empty disc
        Reading,   // a new reading is in the store: redraw
        Aborted,   // the program is quitting mid-scan: do not touch the windows
    };

    CompassScan(CommandExchange &link, ReadingStore &store, const CompassOffsets &offsets,
                const ScanInputs &inputs);

    // Sends the two sensor commands, decodes the reply, and records the reading.
    Result ScanCompass(bool running);

    // Someone to tell of each scan's values; nullptr (the default) tells no one.
    void setObserver(ScanObserver *observer) { observer_ = observer; }

    // Puts decoded fields into the store: axis mapping, offsets (a box that holds no number
    // keeps that corrected component as it was), the correction if any, bearing, autoscale,
    // history. With a correction both offsets must be numbers; otherwise the corrected vector
    // stays as it was (correcting one component would mix corrected and uncorrected ones).
    // Returns what it used and recorded.
    static ScanValues
    applyReading(ReadingStore &store, const SensorFields &fields, std::optional<double> offsetX,
                 std::optional<double> offsetY, bool showRaw,
                 const std::optional<VectorCorrection> &correction = std::nullopt);

private:
    CommandExchange &link_;
    ReadingStore &store_;
    const CompassOffsets &offsets_;
    const ScanInputs &inputs_;
    ScanObserver *observer_ = nullptr;
};
