#!/usr/bin/env bash
# The mosaro benchmark: times mosaro, the floor program and the peers side by
# side, with the repetitions of all of them interleaved, on pictures it makes
# itself. Prints the table, checks that mosaro's slice files are byte-identical
# to the floor's and draws the plot. It never fails on speed; it fails only
# when something cannot be built or the slice files differ.
#
# Usage: bash bench/run_bench.sh
# Settings, all optional, from the environment:
#   BENCH_DIR     work folder for pictures and slice files; must be a tmpfs
#                 (default /dev/shm/mosaro-bench), so that disk speed and
#                 discard on replaced files stay out of the figures
#   BENCH_CPUS    taskset CPU list for every timed run, e.g. 8-15 (default: none)
#   BENCH_ROUNDS  rounds for the three workloads of the table (default 15);
#                 the points of the plot get half as many
#   BENCH_NO_INSTALL=1  do not install missing peers with apt-get
# Results: build-bench/results/ (table.md, performance.png, raw timings).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
tools=$build/tools
results=$build/results
work=${BENCH_DIR:-/dev/shm/mosaro-bench}
rounds=${BENCH_ROUNDS:-15}
sweep_rounds=$(((rounds + 1) / 2))
quality=80

say() { printf '%s\n' "$*" >&2; }

# --- Tools --------------------------------------------------------------------
# Debian packages of the peers; each one that cannot be had is skipped later.
install_missing() {
  local need=() package
  for package in hyperfine imagemagick graphicsmagick libvips-tools gnuplot-nox; do
    dpkg -s "$package" >/dev/null 2>&1 || need+=("$package")
  done
  [ ${#need[@]} -eq 0 ] && return 0
  if [ "${BENCH_NO_INSTALL:-0}" = 1 ] || [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
    say "note: not installing ${need[*]}; the peers they bring are skipped"
    return 0
  fi
  say "installing ${need[*]}"
  { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${need[@]}"; } >&2 ||
    say "note: apt-get could not install all of ${need[*]}; missing peers are skipped"
}

build_all() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" --target mosaro mosaro-check -j "$(nproc)" >/dev/null
  mkdir -p "$tools"
  # The same optimisation as the Release build of mosaro.
  local program
  for program in floor make_picture measure; do
    "${CXX:-g++}" -std=c++17 -O3 -DNDEBUG -Wall -Wextra -o "$tools/$program" \
      "$root/bench/$program.cpp" -ljpeg
  done
}

# --- Pictures and slice files -------------------------------------------------
# Slices of a tile grid in row order, as the peers cut a picture into tiles:
# the last column and row of tiles take what is left.
grid_slices() { # width height tile
  awk -v w="$1" -v h="$2" -v t="$3" 'BEGIN {
    for (y = 0; y < h; y += t)
      for (x = 0; x < w; x += t)
        print x, y, (x + t - 1 < w ? x + t - 1 : w - 1), (y + t - 1 < h ? y + t - 1 : h - 1) }'
}

# A 1600 x 1200 web page: banner, navigation bar, three columns, footer.
page_slices() {
  cat <<'EOF'
# banner, navigation, columns and footer of a web page
0 0 1599 159 index.html
0 160 319 239 news.html
320 160 639 239 products.html
640 160 959 239 support.html
960 160 1279 239 about.html
1280 160 1599 239 contact.html
0 240 399 1079
400 240 1199 659 feature.html
1200 240 1599 1079
400 660 1199 1079
0 1080 799 1199
800 1080 1599 1199 imprint.html
EOF
}

make_inputs() {
  mkdir -p "$work/pictures"
  local side seed=3
  "$tools/make_picture" 4095 4095 1 90 "$work/pictures/photo4095.jpg"
  "$tools/make_picture" 1600 1200 2 90 "$work/pictures/page1600.jpg"
  for side in 1024 2048 3072; do
    "$tools/make_picture" "$side" "$side" "$seed" 90 "$work/pictures/photo$side.jpg"
    seed=$((seed + 1))
  done
  page_slices >"$work/pictures/page1600.slices"
}

# --- Commands -----------------------------------------------------------------
# A workload is a picture and a list of rectangles; for each program it gets one
# command line, split on spaces (no path here has any).
labels=()
commands=()
limits=()
add() { # label max-repetitions command...
  labels+=("$1")
  limits+=("$2")
  shift 2
  commands+=("$*")
}

have() { command -v "$1" >/dev/null 2>&1; }
# /usr/local/bin may hold a stand-in named convert; only the real one is timed.
imagemagick=/usr/bin/convert

# Each slice file as the peers name it: a per-slice script for the peers that
# run once per slice, and the arguments of one ImageMagick process.
rectangle_list() { # slice-file: prints "n x y w h" per slice
  awk '!/^#/ && length($0) >= 7 { n++; print n, $1, $2, $3 - $1 + 1, $4 - $2 + 1 }' "$1"
}

prepare_workload() { # name picture slice-file tile-or-0 per-slice-peers(0/1)
  local name=$1 picture=$2 slices=$3 tile=$4 per_slice=$5
  local out=$work/out/$name
  rm -rf "$out"
  mkdir -p "$out"/{mosaro,floor,imagemagick,graphicsmagick,vips,per-slice}
  labels=() commands=() limits=()
  add mosaro 1000 "$build/mosaro -i $picture -p $out/mosaro/s -c $slices -q $quality"
  add floor 1000 "$tools/floor $picture $slices $out/floor/s $quality"
  if [ "$tile" -gt 0 ]; then
    [ -x $imagemagick ] && add "ImageMagick convert -crop" 1000 \
      "$imagemagick $picture -crop ${tile}x$tile +repage -quality $quality +adjoin $out/imagemagick/s%d.jpg"
    have gm && add "GraphicsMagick convert -crop" 1000 \
      "gm convert $picture -crop ${tile}x$tile +repage -quality $quality +adjoin $out/graphicsmagick/s%d.jpg"
    have vips && add "vips dzsave" 1000 \
      "vips dzsave $picture $out/vips/tiles --tile-size $tile --overlap 0 --depth one --suffix .jpg[Q=$quality]"
  else
    if [ -x $imagemagick ]; then
      local arguments="$imagemagick $picture -quality $quality" n x y w h
      while read -r n x y w h; do
        arguments+=" ( +clone -crop ${w}x$h+$x+$y +repage -write $out/imagemagick/s$n.jpg +delete )"
      done < <(rectangle_list "$slices")
      add "ImageMagick convert, clone and crop" 1000 "$arguments null:"
    fi
    if have gm; then
      rectangle_list "$slices" | while read -r n x y w h; do
        echo "convert $picture -crop ${w}x$h+$x+$y +repage -quality $quality $out/graphicsmagick/s$n.jpg"
      done >"$out/graphicsmagick.batch"
      add "GraphicsMagick batch, a convert per slice" 1000 \
        "gm batch -stop-on-error on $out/graphicsmagick.batch"
    fi
    if have vips; then
      rectangle_list "$slices" | while read -r n x y w h; do
        echo "vips crop $picture $out/vips/s$n.jpg[Q=$quality] $x $y $w $h"
      done >"$out/vips.sh"
      add "vips crop, a process per slice" 1000 "bash $out/vips.sh"
    fi
  fi
  if [ "$per_slice" = 1 ] && [ -x $imagemagick ]; then
    rectangle_list "$slices" | while read -r n x y w h; do
      echo "$imagemagick $picture -crop ${w}x$h+$x+$y +repage -quality $quality $out/per-slice/s$n.jpg"
    done >"$out/per-slice.sh"
    add "ImageMagick, a process per slice" 3 "bash $out/per-slice.sh"
  fi
}

# --- Timing -------------------------------------------------------------------
pin=()
[ -n "${BENCH_CPUS:-}" ] && pin=(taskset -c "$BENCH_CPUS")

# The programs of one round in a shuffled order, the same on every run of the
# bench: a program that runs after a heavy one (many threads, much memory
# freed) may find the machine slower, and no program should always be that one.
round_order() { # round count
  awk -v seed="$1" -v n="$2" 'BEGIN {
    srand(seed + 1)
    for (i = 0; i < n; i++) order[i] = i
    for (i = n - 1; i > 0; i--) { j = int(rand() * (i + 1)); t = order[i]; order[i] = order[j]; order[j] = t }
    for (i = 0; i < n; i++) print order[i] }'
}

# Runs every command of the workload once per round.
time_workload() { # name rounds
  local name=$1 count=$2 raw=$results/raw/$1.txt round i n=${#labels[@]}
  rm -f "$raw"
  mkdir -p "$results/raw"
  for ((round = 0; round < count; round++)); do
    for i in $(round_order "$round" "$n"); do
      [ "$round" -ge "${limits[$i]}" ] && continue
      local -a command
      read -ra command <<<"${commands[$i]}"
      local stdout=/dev/null
      [ "${labels[$i]}" = mosaro ] && stdout=$work/out/$name/mosaro/page.html
      "${pin[@]}" "$tools/measure" "$raw" "$i" "$stdout" "${command[@]}" 2>/dev/null ||
        say "note: ${labels[$i]} ended with a failure status on $name"
    done
  done
}

# One line per program: label, median wall, median CPU, peak MiB, runs, ratio.
summarise() { # name
  local raw=$results/raw/$1.txt i
  for ((i = 0; i < ${#labels[@]}; i++)); do
    awk -v i="$i" '$1 == i { wall[++n] = $2; cpu[n] = $3; if ($4 > peak) peak = $4 }
      function median(a, n,   j, k, t) {
        for (j = 2; j <= n; j++) for (k = j; k > 1 && a[k - 1] > a[k]; k--) { t = a[k]; a[k] = a[k - 1]; a[k - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
      END { if (n) printf "%d %.4f %.4f %.1f %d\n", i, median(wall, n), median(cpu, n), peak / 1024, n }' "$raw"
  done
}

print_table() { # name title
  local name=$1 title=$2 floor_wall
  summarise "$name" >"$results/raw/$name.summary"
  floor_wall=$(awk '$1 == 1 { print $2 }' "$results/raw/$name.summary")
  {
    echo
    echo "### $title"
    echo
    echo "| program | median wall (ms) | median CPU (ms) | peak memory (MiB) | runs | wall / floor |"
    echo "|---|---:|---:|---:|---:|---:|"
    local i wall cpu peak runs
    while read -r i wall cpu peak runs; do
      awk -v l="${labels[$i]}" -v w="$wall" -v c="$cpu" -v p="$peak" -v r="$runs" -v f="$floor_wall" \
        'BEGIN { printf "| %s | %.1f | %.1f | %.1f | %d | %.2f |\n", l, 1000 * w, 1000 * c, p, r, w / f }'
    done <"$results/raw/$name.summary"
  } | tee -a "$results/table.md"
}

# The slice files of mosaro's last run must be those of the floor, byte for byte.
check_identical() { # name
  local out=$work/out/$1 file count=0
  for file in "$out"/floor/s*.jpg; do
    cmp -s "$file" "$out/mosaro/${file##*/}" || { say "FAILED: $1: ${file##*/} differs from the floor's"; return 1; }
    count=$((count + 1))
  done
  [ "$count" -gt 0 ] || { say "FAILED: $1: no slice files"; return 1; }
  say "$1: all $count slice files of mosaro are byte-identical to the floor's"
}

# Median wall time of each program at one point of a plot, as lines of
# x, program and seconds, added to the data of that plot.
plot_point() { # name x plot
  local i
  summarise "$1" | while read -r i wall _; do
    printf '%s\t%s\t%s\n' "$2" "${labels[$i]%% *}" "$wall"
  done >>"$results/raw/plot-$3.tsv"
}

# --- The run ------------------------------------------------------------------
install_missing
build_all
mkdir -p "$work"
if [ "$(stat -f -c %T "$work")" != tmpfs ]; then
  say "warning: $work is not on a tmpfs; the figures include the disk"
fi
make_inputs
rm -rf "$results"
mkdir -p "$results/raw"
p=$work/pictures

{
  echo "# mosaro benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo
  echo "- machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), $(uname -r)"
  echo "- libjpeg: $(dpkg-query -W -f '${Package} ${Version}' libjpeg62-turbo 2>/dev/null || echo unknown)"
  echo "- work folder: $work ($(stat -f -c %T "$work")); timed runs pinned to CPUs: ${BENCH_CPUS:-none}"
  echo "- load before the run: $(uptime | sed 's/.*load average/load average/')"
  echo "- pictures: photo-like, made by bench/make_picture.cpp, JPEG quality 90, 4:2:0; slices at quality $quality"
} | tee "$results/table.md"

status=0
# The three workloads of the table.
grid_slices 4095 4095 512 >"$p/grid512.slices"
grid_slices 4095 4095 133 >"$p/grid133.slices"
prepare_workload tiles64 "$p/photo4095.jpg" "$p/grid512.slices" 512 1
time_workload tiles64 "$rounds"
print_table tiles64 "4095 x 4095, 64 slices of 512 x 512"
check_identical tiles64 || status=1
plot_point tiles64 64 slices
plot_point tiles64 16.77 size

prepare_workload tiles961 "$p/photo4095.jpg" "$p/grid133.slices" 133 0
time_workload tiles961 "$rounds"
print_table tiles961 "4095 x 4095, 961 slices of 133 x 133 (one process per slice skipped: about 6 minutes a run)"
check_identical tiles961 || status=1
plot_point tiles961 961 slices

prepare_workload page12 "$p/page1600.jpg" "$p/page1600.slices" 0 1
time_workload page12 "$((2 * rounds))"
print_table page12 "1600 x 1200, 12-slice web page"
check_identical page12 || status=1

# The other points of the plot: slice counts on the large picture, and picture
# sizes at 64 slices.
for tile in 4095 1365 410; do
  grid_slices 4095 4095 "$tile" >"$p/grid$tile.slices"
  count=$(wc -l <"$p/grid$tile.slices")
  prepare_workload "sweep$count" "$p/photo4095.jpg" "$p/grid$tile.slices" "$tile" 0
  time_workload "sweep$count" "$sweep_rounds"
  check_identical "sweep$count" || status=1
  plot_point "sweep$count" "$count" slices
done
for side in 1024 2048 3072; do
  grid_slices "$side" "$side" $((side / 8)) >"$p/grid-$side.slices"
  prepare_workload "size$side" "$p/photo$side.jpg" "$p/grid-$side.slices" $((side / 8)) 0
  time_workload "size$side" "$sweep_rounds"
  check_identical "size$side" || status=1
  plot_point "size$side" "$(awk -v s="$side" 'BEGIN { printf "%.2f", s * s / 1e6 }')" size
done

# A second opinion on the first workload from hyperfine, which runs each
# command's repetitions together rather than interleaved.
if have hyperfine; then
  prepare_workload tiles64 "$p/photo4095.jpg" "$p/grid512.slices" 512 0
  hyperfine -N --warmup 3 --runs 10 --style basic \
    "${pin[*]} ${commands[0]}" "${pin[*]} ${commands[1]}" 2>&1 | tee "$results/hyperfine.txt" >&2
else
  say "note: hyperfine is not installed; no second opinion"
fi

# mosaro-check reads only the picture's header: its time is the slice file's
# and the model's. 1000 slices of a 40 x 25 grid in band order, and the same lines
# shuffled for -w, which has to cut them into bands again.
check_runs() { # label runs command...
  local label=$1 runs=$2 k start end
  shift 2
  local times=()
  for ((k = 0; k < runs; k++)); do
    start=$(date +%s%N)
    "${pin[@]}" "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v l="$label" '{ t[NR] = $1 } END { printf "| %s | %.2f ms |\n", l, t[int((NR + 1) / 2)] / 1000 }'
}
awk 'BEGIN { for (j = 0; j < 25; j++) for (i = 0; i < 40; i++)
  print int(i * 4095 / 40), int(j * 4095 / 25), int((i + 1) * 4095 / 40) - 1, int((j + 1) * 4095 / 25) - 1 }' >"$p/check1000.slices"
awk 'BEGIN { srand(5) } { print rand() "\t" $0 }' "$p/check1000.slices" | sort | cut -f2- >"$p/check1000-shuffled.slices"
# The same grid with every cut off by up to 2 columns, differently in each
# band, and a link on every slice: -w has to search for cuts that the bands
# can share (cuts of two bands one column apart are a trap).
awk 'BEGIN { for (j = 0; j < 25; j++) { left = 0; for (i = 0; i < 40; i++) {
  right = i == 39 ? 4094 : int((i + 1) * 4095 / 40) + (i * 7 + j * 3) % 5 - 2
  print left, int(j * 4095 / 25), right, int((j + 1) * 4095 / 25) - 1, "page" i "-" j ".html"
  left = right + 1 } } }' >"$p/check1000-traps.slices"
{
  echo
  echo "### mosaro-check, 4095 x 4095 picture, 1000 slices (median of 30 runs, whole process)"
  echo
  echo "| command | wall time |"
  echo "|---|---|"
  check_runs "check, band order" 30 "$build/mosaro-check" -i "$p/photo4095.jpg" -c "$p/check1000.slices"
  check_runs "check, shuffled" 30 "$build/mosaro-check" -i "$p/photo4095.jpg" -c "$p/check1000-shuffled.slices"
  check_runs "check -w, shuffled" 30 "$build/mosaro-check" -i "$p/photo4095.jpg" -c "$p/check1000-shuffled.slices" -w "$work/check-fixed.slices"
  check_runs "check -w, cuts that the bands must share (5 runs)" 5 "$build/mosaro-check" -i "$p/photo4095.jpg" -c "$p/check1000-traps.slices" -w "$work/check-fixed.slices"
} | tee -a "$results/table.md"

echo "- load after the run: $(uptime | sed 's/.*load average/load average/')" | tee -a "$results/table.md"

# The plot: wall time against slice count and against picture size.
if have gnuplot; then
  plot_data() { # file program
    sort -n "$1" | awk -F'\t' -v p="$2" '$2 == p { print $1, $3 * 1000 }'
  }
  programs=(mosaro floor ImageMagick GraphicsMagick vips)
  script=$results/raw/plot.gp
  {
    echo "set terminal pngcairo size 1200,500 font 'Sans,10'"
    echo "set output '$results/performance.png'"
    echo "set multiplot layout 1,2 title 'mosaro, the floor and peers: median wall time, slices on a tmpfs'"
    echo "set logscale xy; set grid; set key top left; set ylabel 'wall time (ms)'"
    for axis in slices size; do
      if [ $axis = slices ]; then
        echo "set xlabel 'slices of the 4095 x 4095 picture'; set xrange [0.7:1500]"
      else
        echo "set xlabel 'picture size (megapixels), 64 slices'; set xrange [0.8:25]"
      fi
      line="plot"
      for program in "${programs[@]}"; do
        plot_data "$results/raw/plot-$axis.tsv" "$program" >"$results/raw/plot-$axis-$program.dat"
        [ -s "$results/raw/plot-$axis-$program.dat" ] &&
          line+=" '$results/raw/plot-$axis-$program.dat' with linespoints lw 2 title '$program',"
      done
      echo "${line%,}"
    done
    echo "unset multiplot"
  } >"$script"
  gnuplot "$script" && say "plot: $results/performance.png"
else
  say "note: gnuplot is not installed; no plot"
fi

say "table: $results/table.md"
exit $status
