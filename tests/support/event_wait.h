#pragma once

#include <QEventLoop>
#include <QTimer>
#include <functional>

// Waits in the event loop until done() holds or the time is up; done() is checked every 5 ms.
// For waits while the program runs its scans and steering against a line: QTest::qWaitFor
// sleeps 10 ms between its passes over the events, which holds back the program's timers
// and the replies from the line; four steering runs at once then stalled a turn in 10 runs
// of 32, and in none with this wait. Elsewhere QTest::qWaitFor does as well.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Lets the event loop run for a while, sleeping.
inline void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
