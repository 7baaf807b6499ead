/*
 * Builds a recording in memory: each run() appends rows computed from a steadily turning bearing
 * and moves utcMs on, so runs follow one another in call order, and save() writes the text
 * collected so far.
 */
#pragma once

#include "scan_row.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <cmath>

// Recordings as --record writes them, made up for the player's tests and benchmark.
struct RecordingMaker {
    QByteArray text = QByteArray(scanrow::kHeader);
    std::int64_t utcMs = 1798000000000; // 2026-12-22
    long long rows = 0;

    // One run of `seconds` at `perSecond` rows, the robot turning at degreesPerSecond; every
    // noReadingEvery-th row without a reading (0: none). pauseBefore: real seconds since the
    // run before ended.
    void run(double seconds, double perSecond, double degreesPerSecond = 36, double pauseBefore = 0,
             int noReadingEvery = 0) {
        utcMs += static_cast<std::int64_t>(pauseBefore * 1000);
        const int count = static_cast<int>(std::lround(seconds * perSecond));
        std::array<char, scanrow::kMaxRow> row{};
        for (int i = 0; i < count; ++i) {
            // Taken from the row index, so rounding does not build up: at 3 rows a second, rows 1
            // and 2 fall at 333 and 667 ms.
            const std::int64_t runMs = static_cast<std::int64_t>(std::lround(i * 1000 / perSecond));
            ScanValues scan;
            if (noReadingEvery == 0 || (i + 1) % noReadingEvery != 0) {
                const double bearing = std::fmod(degreesPerSecond * runMs / 1000.0, 360.0);
                const double rad = bearing * M_PI / 180;
                scan.reading = true;
                scan.devHeading = static_cast<float>(std::round(bearing * 10) / 10);
                // The raw points lie on a circle of radius 300 around (-40, 25), which the offsets
                // move to the origin. Bearing 90 gives raw (260, 25), adjusted (300, 0) and
                // vecAngle 90.
                scan.rawX = static_cast<float>(std::lround(300 * std::sin(rad)) - 40);
                scan.rawY = static_cast<float>(std::lround(300 * std::cos(rad)) + 25);
                scan.s2 = static_cast<std::int16_t>(scan.rawX);
                scan.s1 = static_cast<std::int16_t>(-scan.rawY);
                scan.offsetX = 40;
                scan.offsetY = -25;
                scan.adjX = scan.rawX + 40;
                scan.adjY = scan.rawY - 25;
                float b = static_cast<float>(std::atan2(scan.adjX, scan.adjY) * 180 / M_PI);
                if (b < 0)
                    b += 360;
                // Adding 360 to a tiny negative float can round to 360 itself, which wraps to 0.
                scan.vecAngle = b >= 360 ? 0 : b;
                // Without the cap, 359.7 would round to degree 360.
                scan.degree = static_cast<int>(std::nearbyint(std::min(scan.vecAngle, 359.0f)));
            }
            const std::size_t size = scanrow::format(row.data(), scan, utcMs + runMs, runMs);
            text.append(row.data(), static_cast<qsizetype>(size));
            ++rows;
        }
        // Advances by the rows' full periods: 20 rows at 10 a second add 2000 ms, though the last
        // row is at 1900.
        utcMs += static_cast<std::int64_t>(std::lround(count * 1000 / perSecond));
    }

    bool save(const QString &path) const {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
};
