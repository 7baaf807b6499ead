#!/usr/bin/env bash
# Sets up, builds and starts robot-compass together with the simulated robot.
# Arguments go to robot-sim (for example --test-mode, --reply-delay 50).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target robot-compass robot-sim
exec sim/run-with-sim.sh build "$@"
