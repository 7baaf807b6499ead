#pragma once

#include <QRgb>
#include <array>
#include <cmath>
#include <cstdint>

// The latest compass reading, the per-degree history and the autoscale: what the scan
// writes and the plot draws.
struct ReadingStore {
    static constexpr int kDegrees = 360;
    using Table = std::array<std::int16_t, kDegrees>;

    // Latest reading.
    float rawX = 0, rawY = 0; // sensor vector after the axis mapping, sensor units
    float adjX = 0, adjY = 0; // raw vector plus the operator's offsets
    float devHeading = 0;     // the robot's own heading, degrees
    float vecAngle = 0;       // bearing of the corrected vector, 0 <= angle < 360
    bool haveReading = false;

    // History, indexed by the corrected vector's bearing rounded to a whole degree.
    Table dotX{}, dotY{}, dotCount{};
    Table rawDotX{}, rawDotY{}, rawDotCount{};

    // Autoscale: the longest vector since the last reset, never below 100.
    float maxRange = 100;

    // Display constants.
    float dispRadius = 400;
    double degToRad = 4.0 * std::atan(1.0) / 180.0;
    float gridOffset = -90;
    QRgb colFill = qRgb(255, 255, 255);
    QRgb colGrid = qRgb(64, 64, 64);
    QRgb colRim = qRgb(0, 0, 0);
    QRgb colAdj = qRgb(0, 0, 255);
    QRgb colRaw = qRgb(255, 255, 0);

    // Empties the six tables and resets maxRange to 100; the latest reading stays.
    void InitDots();
    // Plot units per sensor unit: a vector as long as maxRange reaches 95% of the radius.
    float ScaleVal2Disp() const;
    // Grows maxRange to a vector length if it is longer.
    void growRange(float length);
    // The history degree of a bearing: rounded, ties to even; 359.5 and above stay in 359.
    static int degreeOf(float bearing);
    // Records the latest reading (corrected and raw) into degree i, 0..359. Counts saturate
    // at 32767; rounded coordinates clamp to the 16-bit range.
    void recordDegree(int i);
};
