#pragma once

#include "compass_plot.h"
#include "compass_surface.h"
#include "console_rig.h"
#include "cpu_time.h"
#include "form_compass.h"
#include "paint_counter.h"
#include "reading_store.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

// A device path that stays the same while the device behind it changes: a symlink in a
// temporary directory, as a udev rule gives a USB adapter a fixed name.
class StableDevicePath {
public:
    QString path() const { return dir_.filePath(QStringLiteral("robot")); }
    bool pointTo(const QString &device) {
        QFile::remove(path());
        return QFile::link(device, path());
    }
    // The name goes with the device, as udev removes it; a terminal number that is free
    // again may be handed to another process, which must not be reached through the name.
    void unplug() { QFile::remove(path()); }

private:
    QTemporaryDir dir_;
};

// Everything the store holds that could carry a non-finite number into the plot.
inline bool storeIsFinite(const ReadingStore &store) {
    for (const float v : {store.rawX, store.rawY, store.adjX, store.adjY, store.devHeading,
                          store.vecAngle, store.maxRange}) {
        if (!std::isfinite(v))
            return false;
    }
    return store.vecAngle >= 0 && store.vecAngle < 360 && store.maxRange >= 100;
}

// The picture the compass window shows without a reading: the plain white disc.
inline QImage emptyDiscPicture(QSize size) {
    CompassPlot plot(size);
    ReadingStore empty;
    plot.draw(empty, empty.ScaleVal2Disp(), false);
    return plot.image();
}
