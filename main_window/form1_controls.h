#pragma once

#include "control_table.h"

// Builds the main window's controls from its table (see form1_controls.cpp).
ui::Controls buildForm1Controls(QWidget *window);
