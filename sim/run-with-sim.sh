#!/usr/bin/env bash
# Runs robot-compass against the simulated robot on a pseudo-terminal.
#
#   sim/run-with-sim.sh [BUILD_DIR] [robot-sim options...] [-- robot-compass options...]
#
# BUILD_DIR defaults to "build" (taken from the current directory, else from the repository
# root). Options such as --test-mode or --garbage go to robot-sim; see robot-sim --help.
# Those after "--" go to robot-compass (--start 1, --record run.csv, --no-settings, ...).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=build
if [[ $# -gt 0 && $1 != -* ]]; then
    build=$1
    shift
fi
if [[ ! -d $build && -d $repo/$build ]]; then
    build=$repo/$build
fi

sim=$build/sim/robot-sim
app=$build/app/robot-compass

# Before "--": robot-sim's; after it: robot-compass's.
app_args=()
sim_args=()
after_dashes=0
for arg in "$@"; do
    if ((after_dashes)); then
        app_args+=("$arg")
    elif [[ $arg == -- ]]; then
        after_dashes=1
    else
        sim_args+=("$arg")
    fi
done
set -- "${sim_args[@]}"

for arg in "$@"; do
    if [[ $arg == -h || $arg == --help ]]; then
        cat <<EOF
Usage: sim/run-with-sim.sh [BUILD_DIR] [robot-sim options...] [-- robot-compass options...]

Starts the simulated robot (robot-sim) on a pseudo-terminal, then robot-compass with port 1
mapped to it: type 1 in the "Port" box and press Start. Closing robot-compass ends both.
BUILD_DIR is where both programs were built (default: build). The options after "--" go to
robot-compass (build/app/robot-compass --help lists them); the others go to robot-sim:

EOF
        if [[ -x $sim ]]; then
            "$sim" --help | sed -n '/^Options:/,$p'
        else
            echo "(build robot-sim to list them: cmake --build $build --target robot-sim)"
        fi
        exit 0
    fi
done

for exe in "$sim" "$app"; do
    if [[ ! -x $exe ]]; then
        echo "run-with-sim: $exe not found; build first (cmake --build $build)" >&2
        exit 1
    fi
done

# The link lives in this run's own directory: two runs at once each keep their own
# simulator, and it goes when the run ends.
work=$(mktemp -d)
link=$work/robot
sim_pid=
app_pid=

cleanup() {
    trap - EXIT INT TERM
    if [[ -n $app_pid ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill -TERM "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n $sim_pid ]]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# robot-sim announces its terminal on the first line of its output; a fifo lets us wait for
# that line without polling, and see end-of-file at once if it refuses to start.
mkfifo "$work/out"
"$sim" --link "$link" ${1+"$@"} >"$work/out" &
sim_pid=$!
exec 3<"$work/out"
# Its first line must name a terminal: anything else (a complaint about an option, no line
# at all) means it did not start, and robot-compass is not started without it.
if ! read -r -t 10 pts <&3 || [[ $pts != /dev/* || ! -c $pts ]]; then
    exec 3<&-
    sim_status=0
    wait "$sim_pid" 2>/dev/null || sim_status=$?
    sim_pid=
    echo "run-with-sim: robot-sim did not start (exit status $sim_status; its message is above)." >&2
    echo "run-with-sim: robot-compass was not started. The simulator's options: $0 --help" >&2
    exit 1
fi
exec 3<&-

echo "robot-sim on $pts, linked as $link"
echo "Simulated robot on port 1: type 1 in the Port box and press Start."
"$app" --port "1=$link" ${app_args[@]+"${app_args[@]}"} &
app_pid=$!
status=0
wait "$app_pid" || status=$?
app_pid=
exit "$status"
