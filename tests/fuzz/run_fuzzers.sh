#!/usr/bin/env bash
# Builds the fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time:
#   slice_reader    libFuzzer, in process (the reader never ends the run)
#   picture_notes   libFuzzer, in process (the EXIF and ICC readers, the same)
#   layout_check    libFuzzer, in process (mosaro-check's model and rewrite)
#   display_text    libFuzzer, in process (the escaping of names and links)
#   link_markup     libFuzzer, in process (links read as markup, and written for the page)
#   header_style    libFuzzer, in process (the doctype, HTML and CSS readers)
#   picture_loader  AFL++, one process per input, as fatal errors call exit()
#   whole_run       AFL++, the same
# Usage: bash tests/fuzz/run_fuzzers.sh SECONDS-PER-TARGET [build-folder-prefix]
# The targets run side by side, one core each. Seeds are tests/fuzz/corpus and,
# for the picture and notes targets, the real files of ../shared/corpus (MOSARO_CORPUS_DIR).
# Exits 1 when any target found a crash, a sanitizer report or a hang (10 s),
# 2 before building anything when a tool is missing (it names the packages).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:?usage: run_fuzzers.sh SECONDS-PER-TARGET [build-folder-prefix]}
prefix=${2:-build-fuzz}
corpus=${MOSARO_CORPUS_DIR:-../shared/corpus}
jobs=$(nproc 2>/dev/null || echo 2)
work="$prefix-work"

# The tools first: what is missing, by the Debian package that brings it.
declare -A missing=()
lack() { missing[$1]="${missing[$1]:+${missing[$1]}, }$2"; }
for need in cmake:cmake clang:clang clang++:clang afl-clang-fast:afl++ afl-clang-fast++:afl++ \
            afl-fuzz:afl++; do
  command -v "${need%%:*}" >/dev/null 2>&1 || lack "${need#*:}" "${need%%:*}"
done
if command -v clang >/dev/null 2>&1; then
  runtime_dir=$(clang --print-runtime-dir)
  for runtime in fuzzer asan ubsan_standalone; do
    archive=libclang_rt.$runtime-$(uname -m).a
    [ -f "$runtime_dir/$archive" ] ||
      lack "libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev" "$archive"
  done
else
  # Debian 12's clang is clang 14; its runtimes come in a package of their own.
  lack libclang-rt-14-dev "libclang_rt.fuzzer, asan and ubsan_standalone"
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "run_fuzzers.sh: missing tools; install them (apt-get install ${!missing[*]}):" >&2
  for package in "${!missing[@]}"; do echo "  $package: ${missing[$package]}" >&2; done
  exit 2
fi

rm -rf "$work"
mkdir -p "$work"

# libFuzzer build: clang with coverage instrumentation of the core as well.
cmake -S . -B "$prefix-libfuzzer" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DMOSARO_SANITIZE=ON -DMOSARO_LIBFUZZER=ON >"$work/cmake-libfuzzer.log"
# The fuzz targets live with the tests, which CMake leaves out without GoogleTest.
ctest --test-dir "$prefix-libfuzzer" -N | grep -q '^Total Tests: [1-9]' || {
  echo "run_fuzzers.sh: GoogleTest was not found, so the fuzz targets are left out;" >&2
  echo "install it (Debian: apt-get install libgtest-dev) and run again." >&2
  exit 2
}
cmake --build "$prefix-libfuzzer" -j "$jobs" \
  --target mosaro_fuzz_slice_reader mosaro_fuzz_picture_notes mosaro_fuzz_layout_check \
  mosaro_fuzz_display_text mosaro_fuzz_link_markup mosaro_fuzz_header_style \
  >"$work/build-libfuzzer.log"

# AFL++ build: the replay main in --direct mode runs one input per process.
AFL_QUIET=1 cmake -S . -B "$prefix-afl" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=afl-clang-fast -DCMAKE_CXX_COMPILER=afl-clang-fast++ \
  -DMOSARO_SANITIZE=ON >"$work/cmake-afl.log"
AFL_QUIET=1 cmake --build "$prefix-afl" -j "$jobs" \
  --target mosaro_fuzz_picture_loader mosaro_fuzz_whole_run >"$work/build-afl.log"

# Seeds: the repository's, and the small real pictures (as pictures, and as
# whole runs behind a three-byte head and one slice line).
mkdir -p "$work/seeds/picture_loader" "$work/seeds/whole_run" "$work/seeds/picture_notes"
cp tests/fuzz/corpus/picture_loader/* "$work/seeds/picture_loader/"
cp tests/fuzz/corpus/picture_notes/* "$work/seeds/picture_notes/"
cp tests/fuzz/corpus/whole_run/* "$work/seeds/whole_run/"
if [ -d "$corpus" ]; then
  for file in "$corpus"/*.jpg; do
    [ "$(stat -c %s "$file")" -le 65536 ] || continue
    name=$(basename "$file" .jpg)
    cp "$file" "$work/seeds/picture_loader/real_$name.jpg"
    cp "$file" "$work/seeds/picture_notes/real_$name.jpg"
    { printf '\x4f\x0c\x00''0 0 63 63 a\n'; cat "$file"; } >"$work/seeds/whole_run/real_$name"
  done
fi

export AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=0:symbolize=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
declare -A pids=() failed_targets=()

# A libFuzzer target in the background: its name, the longest input, its seed
# folder, then any further options.
run_libfuzzer() {
  local target=$1 max_len=$2 seeds=$3
  shift 3
  mkdir -p "$work/$target/queue" "$work/$target/crashes"
  "$prefix-libfuzzer/tests/fuzz/mosaro_fuzz_$target" -max_total_time="$seconds" \
    -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" -close_fd_mask=3 -print_final_stats=1 \
    "$@" -artifact_prefix="$work/$target/crashes/" \
    "$work/$target/queue" "$seeds" >"$work/$target/log" 2>&1 &
  pids[$target]=$!
}
run_libfuzzer slice_reader 65536 tests/fuzz/corpus/slice_reader
run_libfuzzer picture_notes 65536 "$work/seeds/picture_notes" -dict=tests/fuzz/jpeg.dict
run_libfuzzer layout_check 8192 tests/fuzz/corpus/layout_check
run_libfuzzer display_text 4096 tests/fuzz/corpus/display_text
run_libfuzzer link_markup 8192 tests/fuzz/corpus/link_markup
run_libfuzzer header_style 65536 tests/fuzz/corpus/header_style

for target in picture_loader whole_run; do
  mkdir -p "$work/$target/out"
  MOSARO_FUZZ_OUT="$PWD/$work/$target/slices" \
    afl-fuzz -V "$seconds" -t 10000 -m none -x tests/fuzz/jpeg.dict \
    -i "$work/seeds/$target" -o "$work/$target/out" \
    -- "$prefix-afl/tests/fuzz/mosaro_fuzz_$target" --direct @@ \
    >"$work/$target/log" 2>&1 &
  pids[$target]=$!
done

for target in slice_reader picture_notes layout_check display_text link_markup header_style \
    picture_loader whole_run; do
  wait "${pids[$target]}" || failed_targets[$target]=1
done

# The figures, and every finding.
for target in slice_reader picture_notes layout_check display_text link_markup \
    header_style; do
  echo "$target (libFuzzer):"
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$work/$target/log" | sed 's/^/  /' || true
  grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work/$target/log" | tail -n 1 | sed 's/^/  /' || true
  if ls "$work/$target/crashes/"* >/dev/null 2>&1; then
    echo "  findings: $(ls "$work/$target/crashes/")"
    failed_targets[$target]=1
  fi
done
for target in picture_loader whole_run; do
  stats="$work/$target/out/default/fuzzer_stats"
  echo "$target (AFL++):"
  if [ ! -f "$stats" ]; then
    echo "  did not run; see $work/$target/log"
    tail -n 20 "$work/$target/log"
    failed_targets[$target]=1
    continue
  fi
  grep -E '^(execs_done|execs_per_sec|corpus_count|bitmap_cvg|edges_found|total_edges|saved_crashes|saved_hangs) ' "$stats" | sed 's/^/  /'
  found=$(find "$work/$target/out/default/crashes" "$work/$target/out/default/hangs" -type f ! -name README.txt | wc -l)
  if [ "$found" -ne 0 ]; then
    echo "  findings in $work/$target/out/default/crashes and hangs"
    failed_targets[$target]=1
  fi
done
echo "fuzz: $((8 - ${#failed_targets[@]})) passed, ${#failed_targets[@]} failed"
[ "${#failed_targets[@]}" -eq 0 ]
