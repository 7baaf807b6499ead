#!/usr/bin/env bash
# Usage: man_page_options.sh PROGRAM PAGE
# Fails unless the manual page PAGE describes every option PROGRAM --help prints, and names no
# option that PROGRAM no longer has. Options are taken from the help's option lines
# ("  -h, --help ...", "  --port <N=DEVICE> ...") and from the page's .TP item lines.
set -euo pipefail
program=$1
page=$2

help=$("$program" --help)
from_help=$(grep -oE '^  (-[[:alnum:]], )?--[[:alnum:]][[:alnum:]-]*' <<<"$help" |
            grep -oE -- '--?[[:alnum:]][[:alnum:]-]*' | sort -u)
[ -n "$from_help" ] || { echo "no options found in $program --help"; exit 1; }

# The line after each .TP in the OPTIONS section names the option(s) it describes.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
            awk 'item { print; item = 0 } /^\.TP/ { item = 1 }' |
            sed 's/\\-/-/g' | grep -oE -- '(^|[ "])--?[[:alnum:]][[:alnum:]-]*' |
            grep -oE -- '--?[[:alnum:]][[:alnum:]-]*' | sort -u)

status=0
missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
stale=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
source_page="packaging/man/$(basename "$page").in"
if [ -n "$missing" ]; then
    echo "$page does not describe these options of $program --help:"; echo "$missing"
    echo "(describe each under OPTIONS in $source_page, in an item of its own after .TP)"
    status=1
fi
if [ -n "$stale" ]; then
    echo "$page describes options $program does not have:"; echo "$stale"
    echo "(remove them from $source_page)"
    status=1
fi
[ "$status" = 0 ] && echo "$page describes all $(wc -w <<<"$from_help") options of $program"
exit "$status"
