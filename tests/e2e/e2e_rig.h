#pragma once

#include "event_wait.h"
#include "form1.h"
#include "form_compass.h"
#include "port_map.h"
#include "reading_store.h"
#include "sim_robot.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>

// The program's main window in this process, its port 1 mapped to a running robot-sim.
struct E2eRig {
    // Scan period for these runs: short, so that a few seconds hold many scans.
    static constexpr const char *kRate = "20";

    // Starts the simulator with these options and opens the main window on it.
    bool launch(const QStringList &simOptions) {
        const QString pts = sim.start(simOptions);
        if (!pts.startsWith(QLatin1String("/dev/pts/")))
            return false;
        ports.map(1, pts);
        form = std::make_unique<Form1>(ports);
        form->show();
        form->TextRate->setText(QLatin1String(kRate));
        return true;
    }

    // Types port 1 and presses "Start"; returns once the greeting and settings are done.
    void start() {
        QTest::keyClicks(form->Module1Port, QStringLiteral("1"));
        QTest::mouseClick(form->StartButton, Qt::LeftButton);
    }

    // Presses the run's "Stop" and waits for the link to close.
    bool stopRun(int timeoutMs) {
        QTest::mouseClick(form->QuitButton, Qt::LeftButton);
        return QTest::qWaitFor([this] { return form->runState() == RunControl::State::Idle; },
                               timeoutMs);
    }

    const ReadingStore &store() const { return form->store(); }

    QList<QPushButton *> drivePad() const {
        return {form->ButtonGo, form->ButtonBack, form->ButtonLeft, form->ButtonRight,
                form->ButtonStop};
    }

    // Empty when the window is idle as after a closed link; otherwise what is not.
    QString idleMismatch() const {
        if (form->runState() != RunControl::State::Idle)
            return QStringLiteral("run not idle");
        if (!form->StartButton->isEnabled() || form->QuitButton->isEnabled())
            return QStringLiteral("Start/Stop not back to idle");
        if (form->com1status->isChecked())
            return QStringLiteral("connected box still checked");
        if (form->exchange().connected())
            return QStringLiteral("link still open");
        for (const QPushButton *button : drivePad()) {
            if (button->isEnabled())
                return button->objectName() + QStringLiteral(" still enabled");
        }
        if (form->compass()->isVisible())
            return QStringLiteral("compass window still shown");
        return QString();
    }

    SimRobot sim; // outlives the window, so the program closes its side of the line first
    PortMap ports;
    std::unique_ptr<Form1> form;
};

// Readings recorded in the history since its last reset.
inline int readingsRecorded(const ReadingStore &store) {
    int sum = 0;
    for (const auto count : store.dotCount)
        sum += count;
    return sum;
}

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
