#pragma once

#include "event_wait.h"
#include "sim_robot.h"
#include "window_rig.h"

#include <QImage>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <cmath>

// The real robot-sim, and the program on it: its main window in this process (launch) or the
// program itself as a process (startProgram).
struct E2eRig : WindowRig {
    // Scan period for these runs: short, so that a few seconds hold many scans.
    static constexpr const char *kRate = "20";

    ~E2eRig() { form.reset(); } // the program closes its side of the line first

    // Starts the simulator with these options and opens the main window with port 1 on it:
    // on the terminal the simulator announces, or on `device` if given (its --link).
    bool launch(const QStringList &simOptions, const QString &device = QString()) {
        const QString pts = sim.start(simOptions);
        if (!pts.startsWith(QLatin1String("/dev/pts/")))
            return false;
        open(1, device.isEmpty() ? pts : device);
        form->TextRate->setText(QLatin1String(kRate));
        return true;
    }

    // Starts the program itself with these arguments (set up `program` before); true once
    // it runs.
    bool startProgram(const QStringList &arguments) {
        program.start(QStringLiteral(ROBOT_COMPASS_EXE), arguments);
        return program.waitForStarted();
    }

    SimRobot sim;
    QProcess program; // ends before the simulator does
};

inline int filledDegrees(const ReadingStore &store) {
    int filled = 0;
    for (const auto count : store.dotCount)
        filled += count > 0 ? 1 : 0;
    return filled;
}

// The filled part of the history seen as one arc: it runs clockwise (increasing degrees)
// from `first` for `length` degrees, the complement of the widest empty stretch.
struct HistoryArc {
    int first = 0;
    int length = 0;
    int widestInnerGap = 0; // empty degrees in a row inside the arc
};

inline HistoryArc historyArc(const ReadingStore::Table &counts) {
    constexpr int n = ReadingStore::kDegrees;
    int gapStart = 0, gapLength = 0;
    for (int i = 0; i < n; ++i) {
        if (counts[i] > 0 || counts[(i + n - 1) % n] <= 0)
            continue; // not the first empty degree after a filled one
        int length = 0;
        while (length < n && counts[(i + length) % n] <= 0)
            ++length;
        if (length > gapLength) {
            gapStart = i;
            gapLength = length;
        }
    }
    HistoryArc arc;
    if (std::none_of(counts.begin(), counts.end(), [](auto c) { return c > 0; }))
        return arc;
    arc.first = (gapStart + gapLength) % n;
    arc.length = n - gapLength;
    int run = 0;
    for (int k = 0; k < arc.length; ++k) {
        run = counts[(arc.first + k) % n] > 0 ? 0 : run + 1;
        arc.widestInnerGap = std::max(arc.widestInnerGap, run);
    }
    return arc;
}

// Degrees between two angles either way round, 0 to 180.
inline double angleBetween(double a, double b) {
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180.0 ? 360.0 - d : d;
}

// Pixels clearly blue: the corrected vector and its history are drawn in blue.
inline int bluePixels(const QImage &image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qBlue(p) > 128 && qBlue(p) - std::max(qRed(p), qGreen(p)) > 96)
                ++count;
        }
    }
    return count;
}
