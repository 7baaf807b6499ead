#pragma once

#include "fleet_options.h"

// The program as the fleet view (--fleet): its window and, with --fleet-http, its web page,
// until the window is closed. Needs a QApplication.
int runFleetView(const FleetSettings &settings);
