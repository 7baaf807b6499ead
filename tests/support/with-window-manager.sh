#!/usr/bin/env bash
# Runs a command on an X server of its own with a window manager, as a desktop has it:
#
#   tests/support/with-window-manager.sh COMMAND [ARGS...]
#
# Starts Xvfb on a free display (800 x 800 at 96 DPI, as the offscreen platform's screen, or
# WM_SCREEN=WIDTHxHEIGHT) and openbox on it, waits until openbox has started, runs the command there with
# QT_QPA_PLATFORM=xcb, and ends both. Without Xvfb or openbox it fails and says so: a window
# test that cannot run is not a test that passed.
set -euo pipefail

for tool in Xvfb openbox; do
    if ! command -v "$tool" >/dev/null; then
        echo "with-window-manager: $tool is not installed (tools/setup-deps.sh installs it)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
    [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
mkfifo "$work/display" "$work/ready"
# WM_SCREEN=WxH gives another screen (the fleet view's is a classroom laptop's 1366x768).
Xvfb -displayfd 3 -screen 0 "${WM_SCREEN:-800x800}x24" -dpi 96 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
if ! read -r -t 10 display <"$work/display"; then
    echo "with-window-manager: Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=:$display

# openbox runs its --startup command once it manages the screen.
openbox --config-file /dev/null --startup "sh -c 'echo up >$work/ready'" \
    >"$work/openbox.log" 2>&1 &
wm_pid=$!
if ! read -r -t 10 _ <"$work/ready"; then
    echo "with-window-manager: openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
fi

export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
