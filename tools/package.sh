#!/usr/bin/env bash
# Builds the Debian package build-package/robot-compass_VERSION_amd64.deb: the two programs
# with Debian's optimisation and hardening flags, stripped, with their desktop entry, icon,
# metainfo and manual pages; dependencies computed from the binaries by dpkg-shlibdeps.
# Prints the package's path on the last line.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup-deps.sh
build=build-package
# The flags a Debian package build uses (dpkg-buildflags), taken on the first configure.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CXXFLAGS LDFLAGS
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}"
rm -f "$build"/robot-compass_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/robot-compass_*_amd64.deb
