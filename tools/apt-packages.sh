# shellcheck shell=bash disable=SC2034  # the arrays set here are read by the scripts
# Sourced by the scripts that install Debian packages (tools/setup-deps.sh,
# tools/check-package.sh, bench/setup-deps.sh).

# Sets the array `missing` to those of the named packages that are not installed.
find_missing() {
    missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
}

# Sets the array `sudo` to what runs a command as root: nothing for root, else sudo. Without
# sudo a user's run ends here, saying why.
find_root() {
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            echo "$(basename "$0"): installing packages needs root: run this as root, or install sudo" >&2
            exit 1
        fi
        sudo=(sudo)
    fi
}
