#!/usr/bin/env bash
# Usage: man_page_renders.sh PAGE
# Fails if man(1) prints any warning (groff's and man's own) while rendering PAGE.
set -euo pipefail
page=$1
command -v man >/dev/null || { echo "man is not installed (package man-db)"; exit 1; }
warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "$page renders with warnings:"
    echo "$warnings"
    exit 1
fi
echo "$page renders without a warning"
