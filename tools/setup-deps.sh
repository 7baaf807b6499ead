#!/usr/bin/env bash
# Installs the Debian packages robot-compass needs to build, test, package and run.
# Only what is missing is installed; run as root or with sudo available.
set -euo pipefail
# shellcheck source=tools/apt-packages.sh
. "$(dirname "$0")/apt-packages.sh"

packages=(g++ cmake make qt6-base-dev qt6-serialport-dev fonts-dejavu-core fonts-liberation2 clang libclang-rt-14-dev locales)
# The Debian package (dpkg-shlibdeps, dpkg-buildflags, file), the icon's PNG sizes (rsvg-convert)
# and the manual page tests (man).
packages+=(dpkg-dev file librsvg2-bin man-db)
# A display of its own for the test that ends the program by taking its X server away.
packages+=(xvfb)
# A window manager on that display, for the tests of window frames and placement.
packages+=(openbox)
# MQTT: the client library, and the broker, its command-line clients and openssl for the tests.
packages+=(pkgconf libmosquitto-dev libssl-dev mosquitto mosquitto-clients openssl)
# Gamepads: SDL2's game controller API.
packages+=(libsdl2-dev)
[ "${1:-}" = "--all" ] && force=1 || force=0

find_missing "${packages[@]}"
if [ "$force" = 0 ] && [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

find_root
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${packages[@]}"
