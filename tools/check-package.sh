#!/usr/bin/env bash
# Checks the Debian package as a user gets it, with the ecosystem's own validators: lintian on
# the .deb; then installs it with apt-get, validates the installed desktop entry and AppStream
# metainfo, runs both programs from the PATH without a display, renders both manual pages, and
# removes the package again. Needs root or sudo; installs its validators if they are missing.
#
#   tools/check-package.sh [PACKAGE.deb]     (default: build one with tools/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=tools/apt-packages.sh
. tools/apt-packages.sh

find_root
export DEBIAN_FRONTEND=noninteractive

validators=(lintian desktop-file-utils appstream man-db)
find_missing "${validators[@]}"
if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update
    "${sudo[@]}" apt-get install -y "${missing[@]}"
fi

if [ $# -gt 0 ]; then
    deb=$(realpath "$1")
else
    echo "== build the package"
    deb=$(tools/package.sh | tail -n 1)
fi
name=$(dpkg-deb -f "$deb" Package)
version=$(dpkg-deb -f "$deb" Version)
echo "checking $deb ($name $version)"
fail() {
    echo "check-package: $*" >&2
    exit 1
}

echo "== lintian"
lintian_run=(lintian --fail-on error --display-info)
# lintian warns against running as root; run it as nobody where that account can read the file.
if [ "$(id -u)" -eq 0 ] && runuser -u nobody -- test -r "$deb" 2>/dev/null; then
    lintian_run=(runuser -u nobody -- "${lintian_run[@]}")
fi
"${lintian_run[@]}" "$deb" || fail "lintian reports errors"

echo "== install with apt-get"
installed=0
remove() {
    if [ "$installed" = 1 ]; then
        "${sudo[@]}" apt-get remove -y "$name" >/dev/null
        installed=0
    fi
}
trap remove EXIT
"${sudo[@]}" apt-get install -y "$deb"
installed=1
files=$(dpkg -L "$name")

echo "== desktop entry, icon and metainfo"
desktop=$(grep -E '^/usr/share/applications/[^/]+\.desktop$' <<<"$files") ||
    fail "no desktop entry installed"
id=$(basename "$desktop" .desktop)
metainfo=/usr/share/metainfo/$id.metainfo.xml
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate: $metainfo"
# One application id everywhere: desktop file name, its icon, the metainfo and its launchable.
grep -qx "Icon=$id" "$desktop" || fail "$desktop: Icon is not $id"
[ -f "/usr/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no icon $id.svg"
for size in 16 32 48 64 128 256; do
    [ -f "/usr/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}x$size icon $id.png"
done
grep -q "<id>$id</id>" "$metainfo" || fail "$metainfo: id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "$metainfo: launchable is not $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "$metainfo: no release $version"

echo "== both programs from the PATH, without a display"
for program in robot-compass robot-sim; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] || fail "$program is not /usr/bin/$program"
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version) ||
        fail "$program --version failed"
    [ "$out" = "$program $version" ] || fail "$program --version printed \"$out\""
    echo "$out"
done

echo "== manual pages"
for program in robot-compass robot-sim; do
    page=$(man -w "$program") || fail "man finds no page for $program"
    [ "$page" = "/usr/share/man/man1/$program.1.gz" ] || fail "man $program finds $page"
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
    echo "$page renders without a warning"
done

echo "== remove"
remove
[ ! -e /usr/bin/robot-compass ] || fail "robot-compass is still installed after removal"
echo "package checks passed"
