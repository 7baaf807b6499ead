#pragma once

#include "compass_host.h"
#include "compass_offsets.h"
#include "reading_store.h"

#include <functional>

// The main window's side of the compass window without the main window: the reading store
// and the offsets, and the two operations the compass window calls back, with the clears counted.
class FakeCompassHost : public CompassHost {
public:
    void InitDots() override {
        ++initDotsCalls;
        store.InitDots();
        if (afterInitDots)
            afterInitDots();
    }
    float ScaleVal2Disp() override { return store.ScaleVal2Disp(); }

    ReadingStore store;
    CompassOffsets offsets;
    int initDotsCalls = 0;
    // What the main window does after a clear besides clearing the store.
    std::function<void()> afterInitDots;
};
