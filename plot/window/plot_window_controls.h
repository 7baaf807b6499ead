#pragma once

#include "control_table.h"

// The Plot window's control table.
namespace plot_controls {

// Twips: where the plot begins below the controls, and the window's first size.
extern const int kPlotTop;
extern const int kWidth;
extern const int kHeight;

ui::Controls build(QWidget *window);

} // namespace plot_controls
