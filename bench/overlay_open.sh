#!/usr/bin/env bash
# How long Chromium takes to open mosaro-check's overlay of 1000 overlapping
# slices with links, against an SVG of the same picture alone: headless
# Chromium takes a screenshot of each, the rounds interleaved, and the medians
# of the wall time and of the CPU time of all its processes are printed with
# their difference, the cost of what the overlay draws over the picture.
# It never fails on speed.
#
# Usage: bash bench/overlay_open.sh [build-folder]   (default: build)
# Settings: BENCH_ROUNDS (default 7), CHROMIUM (default: chromium on PATH).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
rounds=${BENCH_ROUNDS:-7}
chromium=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
[ -n "$chromium" ] || { echo "overlay_open.sh: no chromium on PATH" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 1000 x 1000 picture (bench/make_picture.cpp) and 1000 slices at fixed
# random places, each with a link.
g++ -O2 -o "$work/make_picture" "$root/bench/make_picture.cpp" -ljpeg
"$work/make_picture" 1000 1000 3 90 "$work/pic.jpg"
awk 'BEGIN { srand(7); for (k = 0; k < 1000; k++) {
  x = int(rand() * 900); y = int(rand() * 900)
  printf "%d %d %d %d l%d.html\n", x, y, x + 5 + int(rand() * 115), y + 5 + int(rand() * 115), k } }' \
  >"$work/s.txt"
"$build/mosaro-check" -i "$work/pic.jpg" -c "$work/s.txt" -o "$work/big.svg" >/dev/null 2>&1 || true
echo '<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000"><image width="1000"' \
  'height="1000" href="pic.jpg"/></svg>' >"$work/picture.svg"
echo "overlay: $(wc -c <"$work/big.svg") bytes, $(grep -c '<rect' "$work/big.svg") rectangles, $(grep -c '<text' "$work/big.svg") texts"

for round in $(seq "$rounds"); do
  for name in picture big; do
    /usr/bin/time -f "$name %e %U %S" -a -o "$work/times" "$chromium" --headless=new --no-sandbox \
      --disable-gpu --screenshot="$work/shot.png" --window-size=1200,1200 \
      "file://$work/$name.svg" >/dev/null 2>&1
  done
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for name in picture big; do
  wall=$(awk -v n=$name '$1 == n { print $2 }' "$work/times" | median)
  cpu=$(awk -v n=$name '$1 == n { print $3 + $4 }' "$work/times" | median)
  echo "$name.svg: wall $wall s, CPU $cpu s (median of $rounds)"
  eval "${name}_wall=$wall ${name}_cpu=$cpu"
done
awk -v a="$big_wall" -v b="$picture_wall" -v c="$big_cpu" -v d="$picture_cpu" \
  'BEGIN { printf "the overlay costs %.2f s of wall time and %.2f s of CPU more\n", a - b, c - d }'
