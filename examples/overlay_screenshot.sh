#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/overlay.png, the README's picture of mosaro-check's overlay for a
# layout that tears: the example banner's slice file with two buttons listed
# the wrong way round and a third one column off. Builds mosaro-check and the
# banner in BUILD (default: build), runs mosaro-check -o, and has headless
# Chromium screenshot the SVG at its own size.
# Usage: bash examples/overlay_screenshot.sh [BUILD]   (Chromium: MOSARO_CHROMIUM or PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
chromium=${MOSARO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "no Chromium: install chromium or set MOSARO_CHROMIUM" >&2; exit 1; }

cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target mosaro-check mosaro_make_banner
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/examples/mosaro_make_banner" "$work/banner.jpg"

# news.html and gallery.html swap lines, and about.html starts at column 457.
awk '/^152 120 303 169 news.html$/ { news = $0; next }
     /^304 120 455 169 gallery.html$/ { print; print news; next }
     { sub(/^456 120 607 169 /, "457 120 607 169 "); print }' \
  examples/banner.slices >"$work/banner.slices"
grep -q '^457 120 607 169 about.html$' "$work/banner.slices" &&
  [ "$(grep -n 'news.html\|gallery.html' "$work/banner.slices" | cut -d: -f2 | cut -d' ' -f1)" = \
    "$(printf '304\n152')" ] ||
  { echo "examples/banner.slices has changed: adjust this script's edits" >&2; exit 1; }

# The layout tears, so mosaro-check ends with status 1.
status=0
"$build/mosaro-check" -i "$work/banner.jpg" -c "$work/banner.slices" -o "$work/overlay.svg" ||
  status=$?
[ "$status" = 1 ] || { echo "mosaro-check ended with status $status, not 1" >&2; exit 1; }

# The canvas's size, from the root element, whole pixels up.
size=$(sed -n 's/^<svg .* width="\([0-9.]*\)" height="\([0-9.]*\)".*/\1 \2/p' "$work/overlay.svg" |
       awk '{ printf "%d,%d", ($1 == int($1)) ? $1 : int($1) + 1, ($2 == int($2)) ? $2 : int($2) + 1 }')
[ -n "$size" ] || { echo "no canvas size in the overlay" >&2; exit 1; }

flags=(--headless "--user-data-dir=$work/profile" --disable-background-networking
       --disable-component-update --disable-gpu --disable-quic --disable-sync --no-first-run
       --force-device-scale-factor=1 --force-color-profile=srgb --hide-scrollbars
       "--window-size=$size" "--screenshot=$PWD/docs/overlay.png")
# Chromium refuses to start as root with its sandbox on; users are not root.
[ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
"$chromium" "${flags[@]}" "file://$work/overlay.svg" >"$work/chromium.log" 2>&1 ||
  { cat "$work/chromium.log" >&2; exit 1; }
echo "wrote docs/overlay.png ($size)"
