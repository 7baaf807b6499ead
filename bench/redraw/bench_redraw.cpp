// Redraw cost: one frame of the compass window with every degree of both history tables
// filled and "Show Raw values" checked, against the default 100 ms scan period. A frame is
// DrawCompass and the repaint it asks for. Goal: under 2% of the period.
#include "compass_host.h"
#include "compass_surface.h"
#include "figures.h"
#include "form_compass.h"
#include "reading_store.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kScanPeriodUs = 100000;

class StoreHost : public CompassHost {
public:
    explicit StoreHost(ReadingStore &store) : store_(store) {}
    void InitDots() override { store_.InitDots(); }
    float ScaleVal2Disp() override { return store_.ScaleVal2Disp(); }

private:
    ReadingStore &store_;
};

double nowMicroseconds() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// A reading on a circle of radius 250 round a hard-iron offset, as a turning robot gives.
void setReading(ReadingStore &store, int degree) {
    const double a = degree * store.degToRad;
    store.rawX = static_cast<float>(40 + 250 * std::sin(a));
    store.rawY = static_cast<float>(-25 + 250 * std::cos(a));
    store.adjX = static_cast<float>(250 * std::sin(a));
    store.adjY = static_cast<float>(250 * std::cos(a));
    store.vecAngle = static_cast<float>(degree);
    store.devHeading = static_cast<float>(degree);
    store.haveReading = true;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;

    ReadingStore store;
    for (int degree = 0; degree < ReadingStore::kDegrees; ++degree) {
        setReading(store, degree);
        store.recordDegree(degree);
    }
    store.growRange(290);
    StoreHost host(store);
    CompassOffsets offsets;
    FormCompass compass(store, offsets, host);
    compass.CheckShowRaw->setChecked(true);
    compass.show();
    settle(200);
    PaintCounter counter;
    compass.surface->installEventFilter(&counter);

    // Every scan rebuilds the picture; the window shows it at most once a screen frame.
    std::vector<double> drawTimes, frameTimes;
    for (int i = -frames / 5; i < frames; ++i) {
        setReading(store, (i + 360) % 360);
        const double t0 = nowMicroseconds();
        compass.DrawCompass();
        const double t1 = nowMicroseconds();
        QCoreApplication::sendPostedEvents();
        if (i >= 0)
            drawTimes.push_back(t1 - t0);
    }
    const int burstPaints = counter.paints;
    const int paints0 = counter.paints;
    // A scan whose picture is shown, a frame after the last: DrawCompass and the repaint of
    // what changed.
    const int shownFrames = std::max(20, frames / 40);
    for (int i = 0; i < shownFrames; ++i) {
        setReading(store, i % 360);
        settle(compass.framePacer().frameInterval() + 1);
        const double t0 = nowMicroseconds();
        compass.DrawCompass();
        // Qt's repaint request, handled as the event loop would next: the frame is due.
        QCoreApplication::sendPostedEvents();
        frameTimes.push_back(nowMicroseconds() - t0);
    }

    const double frame = figures::median(frameTimes);
    figures::report("redraw, full history", frame, kScanPeriodUs, "us", 0.02);
    figures::note("a %dx%d picture: a scan's DrawCompass %.0f us (median of %d, p99 %.0f us), "
                  "%d paints in all (shown at most once a %d ms frame); a shown frame, "
                  "DrawCompass with its repaint, %.0f us (median of %d, %d paints); scan "
                  "period 100 ms",
                  compass.picture().width(), compass.picture().height(), figures::median(drawTimes),
                  frames, figures::percentile(drawTimes, 99), burstPaints,
                  compass.framePacer().frameInterval(), frame, shownFrames,
                  counter.paints - paints0);
    return 0;
}
