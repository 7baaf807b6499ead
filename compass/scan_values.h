#pragma once

#include <cstdint>
#include <optional>

// What one scan read and worked out, as it used it: for a record of the run.
struct ScanValues {
    bool reading = false; // the scan brought a reading; the fields below are set only then
    float devHeading = 0; // degrees
    std::int16_t s1 = 0, s2 = 0;
    float rawX = 0, rawY = 0;
    // The offsets added to the raw vector; none where the box held no usable number (that
    // corrected component then kept its previous value).
    std::optional<double> offsetX, offsetY;
    float adjX = 0, adjY = 0;
    float vecAngle = 0; // bearing of the corrected vector
    int degree = 0;     // the history degree it was recorded in
};

// Told of every scan that asked the sensor, reading or not.
class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    virtual void scanDone(const ScanValues &scan) = 0;
};
