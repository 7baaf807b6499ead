#!/usr/bin/env bash
# Sets up, builds and starts robot-compass together with the simulated robot.
# Arguments go to robot-sim (for example --test-mode, --reply-delay 50); --help lists them.
# Those after "--" go to robot-compass (for example -- --start 1 --record run.csv).
set -euo pipefail
cd "$(dirname "$0")/.."

for arg in "$@"; do
    [[ $arg == -- ]] && break # robot-compass's own from here
    if [[ $arg == -h || $arg == --help ]]; then
        cat <<EOF
Usage: tools/run.sh [robot-sim options...] [-- robot-compass options...]

Installs what is missing (tools/setup-deps.sh), builds robot-compass and the simulated robot
robot-sim into build/, and starts both: type 1 in the "Port" box and press Start. It keeps
the terminal until robot-compass ends; closing robot-compass ends both. The options after
"--" go to robot-compass (for example: tools/run.sh --test-mode -- --start 1); the others go
to robot-sim:

EOF
        if [[ ! -x build/sim/robot-sim ]]; then
            echo "(building robot-sim to list its options...)" >&2
            cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
            cmake --build build -j"$(nproc)" --target robot-sim >/dev/null
        fi
        build/sim/robot-sim --help | sed -n '/^Options:/,$p'
        echo
        echo "Commands the simulated robot answers: build/sim/robot-sim --help"
        exit 0
    fi
done

tools/setup-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# install_data: the icons, manual pages and desktop files, so that a later
# `cmake --install build` finds everything it installs.
cmake --build build -j"$(nproc)" --target robot-compass robot-sim install_data
exec sim/run-with-sim.sh build "$@"
