#pragma once

#include "angles.h"

namespace steering {

// The steering works in the program's one angle arithmetic.
using angles::wrap180;
using angles::wrap360;

} // namespace steering
