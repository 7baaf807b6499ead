#pragma once

#include <QEventLoop>
#include <QTimer>

// Lets the event loop run for a while, sleeping.
inline void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
