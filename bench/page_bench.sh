#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# mosaro-page against mosaro on the same job: the same picture, the same
# slice file and quality, each run writing into a fresh folder (mosaro: its
# slices and the page on standard output; mosaro-page: its slices, the page,
# spacer.gif and the manifest, each flushed to the disk, and the rename).
# The rounds of both are interleaved; the table gives the median wall time
# and the bytes each one leaves. It never fails on speed.
#
# Usage: bash bench/page_bench.sh
#   BENCH_DIR     work folder (default /dev/shm/mosaro-page-bench, a tmpfs,
#                 where flushing costs nothing; a folder on a disk shows what
#                 mosaro-page's flushes cost there)
#   BENCH_ROUNDS  rounds of each program for each job (default 11)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
work=${BENCH_DIR:-/dev/shm/mosaro-page-bench}
rounds=${BENCH_ROUNDS:-11}
quality=80

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target mosaro mosaro-page mosaro_make_banner -j "$(nproc)" >/dev/null
mkdir -p "$build/tools"
"${CXX:-g++}" -std=c++17 -O3 -DNDEBUG -o "$build/tools/make_picture" "$root/bench/make_picture.cpp" -ljpeg
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

# Slices of a tile grid in row order: bands of equal tiles, which join up.
grid_slices() { # width height tile
  awk -v w="$1" -v h="$2" -v t="$3" 'BEGIN {
    for (y = 0; y < h; y += t)
      for (x = 0; x < w; x += t)
        print x, y, (x + t - 1 < w ? x + t - 1 : w - 1), (y + t - 1 < h ? y + t - 1 : h - 1) }'
}

"$build/examples/mosaro_make_banner" "$work/banner.jpg"
cp "$root/examples/banner.slices" "$work/banner.slices"
"$build/tools/make_picture" 4095 4095 1 90 "$work/photo.jpg"
grid_slices 4095 4095 512 >"$work/grid64.slices"
grid_slices 4095 4095 133 >"$work/grid961.slices"

now() { date +%s%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
bytes() { find "$1" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

printf '| job | slices | mosaro (ms) | mosaro-page (ms) | mosaro bytes | mosaro-page bytes |\n'
printf '|---|---:|---:|---:|---:|---:|\n'
for job in banner:banner.jpg:banner.slices grid64:photo.jpg:grid64.slices grid961:photo.jpg:grid961.slices; do
  IFS=: read -r name picture slices <<<"$job"
  : >"$work/$name.mosaro" && : >"$work/$name.page"
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now)
    (cd "$work/out" && "$build/mosaro" -i "../$picture" -p pg -c "../$slices" -q $quality \
       >index.html 2>/dev/null)
    echo $((($(now) - start) / 1000)) >>"$work/$name.mosaro"
    mosaro_bytes=$(bytes "$work/out")
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(now)
    (cd "$work/out" && "$build/mosaro-page" -i "../$picture" -c "../$slices" -q $quality \
       -o site 2>/dev/null)
    echo $((($(now) - start) / 1000)) >>"$work/$name.page"
    page_bytes=$(bytes "$work/out/site")
  done
  count=$(grep -vc '^#' "$work/$slices")
  printf '| %s | %d | %.1f | %.1f | %d | %d |\n' "$name" "$count" \
    "$(median <"$work/$name.mosaro" | awk '{ print $1 / 1000 }')" \
    "$(median <"$work/$name.page" | awk '{ print $1 / 1000 }')" "$mosaro_bytes" "$page_bytes"
done
echo
echo "median of $rounds rounds each, interleaved, in $work; slices at quality $quality"
