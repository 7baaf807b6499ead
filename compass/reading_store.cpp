#include "reading_store.h"

#include <algorithm>
#include <limits>

namespace {

// Nearest integer (ties to even) held in 16 bits. Out-of-range values clamp; NaN, which
// cannot be rounded to an integer at all, counts as 0.
std::int16_t toInt16(float value) {
    if (std::isnan(value))
        return 0;
    const double clamped = std::clamp(static_cast<double>(value), -32768.0, 32767.0);
    return static_cast<std::int16_t>(std::nearbyint(clamped));
}

void bump(std::int16_t &count) {
    if (count < std::numeric_limits<std::int16_t>::max())
        ++count;
}

} // namespace

void ReadingStore::InitDots() {
    for (Table *table : {&dotX, &dotY, &dotCount, &rawDotX, &rawDotY, &rawDotCount})
        table->fill(0);
    maxRange = 100;
}

float ReadingStore::ScaleVal2Disp() const {
    return static_cast<float>(static_cast<double>(dispRadius) * 0.95 /
                              static_cast<double>(maxRange));
}

void ReadingStore::growRange(float length) {
    // A non-finite length would turn the scale into 0 or NaN for the rest of the run.
    if (std::isfinite(length) && maxRange < length)
        maxRange = length;
}

int ReadingStore::degreeOf(float bearing) {
    if (std::isnan(bearing))
        return 0;
    const double clamped = std::clamp(static_cast<double>(bearing), 0.0, kDegrees - 1.0);
    return static_cast<int>(std::nearbyint(clamped));
}

void ReadingStore::recordDegree(int i) {
    i = std::clamp(i, 0, kDegrees - 1);
    bump(dotCount[i]);
    dotX[i] = toInt16(adjX);
    dotY[i] = toInt16(adjY);
    bump(rawDotCount[i]);
    rawDotX[i] = toInt16(rawX);
    rawDotY[i] = toInt16(rawY);
}
