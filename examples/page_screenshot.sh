#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/reset-mosaro.png and docs/reset-mosaro-page.png, the README's
# pictures of the example banner under a pasted modern CSS reset: the page
# that mosaro prints, and the one that mosaro-page writes, each screenshot
# by headless Chromium at 800 x 420.
# Usage: bash examples/page_screenshot.sh [BUILD]   (Chromium: MOSARO_CHROMIUM or PATH)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
chromium=${MOSARO_CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "no Chromium: install chromium or set MOSARO_CHROMIUM" >&2; exit 1; }

cmake -S . -B "$build" >/dev/null
cmake --build "$build" --target mosaro mosaro-page mosaro_make_banner >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/examples/mosaro_make_banner" "$work/banner.jpg"
cat >"$work/header.html" <<'HTML'
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>a sliced banner under a modern reset</title>
<style>
*,*::before,*::after{box-sizing:border-box}
*{margin:0}
body{line-height:1.5;background:#ddd}
img,picture,video,canvas,svg{display:block;max-width:100%;height:auto}
</style>
</head>
<body>
HTML
printf '</body>\n</html>\n' >"$work/footer.html"
# Each button gets its text alternative.
sed -e 's/^\(.* \([a-z]*\)\.html\)$/#alt \2\n\1/' examples/banner.slices >"$work/banner.slices"

mkdir "$work/mosaro"
cp examples/spacer.gif "$work/mosaro/"
(cd "$work/mosaro" && "$OLDPWD/$build/mosaro" -i ../banner.jpg -p banner -c ../banner.slices -q 80 \
   -h ../header.html -f ../footer.html >index.html 2>/dev/null)
"$build/mosaro-page" -i "$work/banner.jpg" -c "$work/banner.slices" -q 80 -o "$work/site" \
  -h "$work/header.html" -f "$work/footer.html"

shoot() { # page picture
  local flags=(--headless "--user-data-dir=$work/profile" --disable-background-networking
               --disable-component-update --disable-gpu --disable-quic --disable-sync --no-first-run
               --force-device-scale-factor=1 --force-color-profile=srgb --hide-scrollbars
               --window-size=800,420 "--screenshot=$PWD/docs/$2")
  # Chromium refuses to start as root with its sandbox on; users are not root.
  [ "$(id -u)" != 0 ] || flags+=(--no-sandbox)
  "$chromium" "${flags[@]}" "file://$1" >"$work/chromium.log" 2>&1 ||
    { cat "$work/chromium.log" >&2; exit 1; }
  echo "wrote docs/$2"
}
shoot "$work/mosaro/index.html" reset-mosaro.png
shoot "$work/site/index.html" reset-mosaro-page.png
