#pragma once

#include "control_table.h"

// "Calibration..." and "Save picture...": as high and as far down as "Reset", centred above the
// disc by the window (their left edges follow its width). The lower edge stays above the
// disc's top at every size of at least 3750 twips (the disc's top lies at a tenth of the client
// height).
namespace compass_controls {
constexpr int kAboveDiscTop = 120;
constexpr int kAboveDiscHeight = 255;
constexpr int kCalibrationWidth = 1095;
constexpr int kSavePictureWidth = 1215;
constexpr int kSavePictureGap = 90; // between the two
} // namespace compass_controls

// Builds the compass window's controls from its table (see form_compass_controls.cpp).
ui::Controls buildCompassControls(QWidget *window);
