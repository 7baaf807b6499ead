#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build's own packages: an X server of their own
# and the X client headers for timing start-up from outside, and the serial consoles the
# program is timed against (CuteCom, GTKTerm). Only what is missing is installed; run as root
# or with sudo available. The CI run does not need these.
set -euo pipefail
# shellcheck source=tools/apt-packages.sh
. "$(dirname "$0")/../tools/apt-packages.sh"

packages=(xvfb openbox libxcb1-dev pkgconf cutecom gtkterm)
find_missing "${packages[@]}"
[ ${#missing[@]} -eq 0 ] && exit 0

find_root
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"
