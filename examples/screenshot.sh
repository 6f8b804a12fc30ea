#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/example-page.png, the README's picture of the example page: builds
# the example in BUILD (default: build) and has headless Chromium screenshot it.
# Usage: bash examples/screenshot.sh [BUILD]   (Chromium: MOSARO_CHROMIUM or PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
chromium=${MOSARO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "no Chromium: install chromium or set MOSARO_CHROMIUM" >&2; exit 1; }

cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target example
page=$PWD/$build/examples/page/index.html
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The page's body has no margin; the spacer row puts the banner 1 pixel down.
flags=(--headless "--user-data-dir=$work/profile" --disable-background-networking
       --disable-component-update --disable-gpu --disable-quic --disable-sync --no-first-run
       --force-device-scale-factor=1 --force-color-profile=srgb --hide-scrollbars
       --window-size=760,201 "--screenshot=$PWD/docs/example-page.png")
# Chromium refuses to start as root with its sandbox on; users are not root.
[ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
"$chromium" "${flags[@]}" "file://$page" >"$work/chromium.log" 2>&1 ||
  { cat "$work/chromium.log" >&2; exit 1; }
echo "wrote docs/example-page.png"
