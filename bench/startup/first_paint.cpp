/*
 * Measures the time from startedAt to a window's first paint event. run() puts an event filter on
 * the window before showing it; the filter prints the figures and ends the event loop.
 */
#include "first_paint.h"

#include "process_usage.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>

namespace {

class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(double startedAt) : startedAt_(startedAt) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // Later paints can arrive before the loop quits; seen_ keeps the output to one line.
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            const double now = usage::monotonicSeconds();
            std::printf("%.1f %.6f\n", (now - startedAt_) * 1e6, now);
            std::fflush(stdout);
            // The filter runs ahead of the widget's own handling, so the quit waits for the event
            // loop and this paint can finish.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    double startedAt_;
    bool seen_ = false;
};

} // namespace

namespace firstpaint {

int run(int argc, char **argv, double startedAt, const std::function<QWidget *()> &makeWindow) {
    QApplication app(argc, argv);
    FirstPaintWatch watch(startedAt);
    std::unique_ptr<QWidget> window(makeWindow());
    window->installEventFilter(&watch);
    window->show();
    return QApplication::exec();
}

} // namespace firstpaint
