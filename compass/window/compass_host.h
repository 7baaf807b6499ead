#pragma once

// What the compass window calls back on the main window.
class CompassHost {
public:
    virtual ~CompassHost() = default;
    virtual void InitDots() = 0;
    virtual float ScaleVal2Disp() = 0;
};
