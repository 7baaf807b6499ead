#pragma once

#include "geometry.h"

#include <QMetaType>
#include <cmath>
#include <random>
#include <vector>

// Readings of a sensor with known distortion: the field F (sin h, cos h) for headings from
// `from` to `to` degrees, distorted by a symmetric soft-iron scaling, shifted by the centre,
// with Gaussian noise of sigma on each component (fixed seed).
struct Synthetic {
    calib::Point centre{40, -25};
    double field = 300;
    double scaleX = 1, scaleY = 1, angle = 0; // soft iron: R(angle) diag(sx, sy) R(-angle)
    double from = 0, to = 360;
    int count = 360;
    double sigma = 0;
    unsigned seed = 7;
    // Components clipped at this magnitude, as a sensor's 16-bit range clips them; 0: none.
    double clip = 0;

    std::vector<calib::Point> points() const {
        const double degToRad = 4.0 * std::atan(1.0) / 180.0;
        const calib::Matrix2 soft = calib::Matrix2::scaling(scaleX, scaleY, angle);
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0, sigma > 0 ? sigma : 1);
        std::vector<calib::Point> out;
        const bool fullTurn = to - from >= 360;
        for (int i = 0; i < count; ++i) {
            const double t = fullTurn ? double(i) / count : double(i) / (count - 1);
            const double h = (from + (to - from) * t) * degToRad;
            const calib::Point p = soft.apply({field * std::sin(h), field * std::cos(h)});
            const double nx = sigma > 0 ? noise(rng) : 0, ny = sigma > 0 ? noise(rng) : 0;
            calib::Point r{p.x + centre.x + nx, p.y + centre.y + ny};
            if (clip > 0) {
                r.x = std::fmax(-clip, std::fmin(clip, r.x));
                r.y = std::fmax(-clip, std::fmin(clip, r.y));
            }
            out.push_back(r);
        }
        return out;
    }
};
Q_DECLARE_METATYPE(Synthetic)
Q_DECLARE_METATYPE(std::vector<calib::Point>)
