#!/usr/bin/env bash
# Installs what the benchmarks need beyond the build's own packages: an X server of their own
# and the X client headers for timing start-up from outside, and the serial consoles the
# program is timed against (CuteCom, GTKTerm). Only what is missing is installed; run as root
# or with sudo available. The CI run does not need these.
set -euo pipefail

packages=(xvfb libxcb1-dev pkgconf cutecom gtkterm)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "$(basename "$0"): installing packages needs root: run this as root, or install sudo" >&2
        exit 1
    fi
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y "${missing[@]}"
