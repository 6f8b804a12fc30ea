#!/usr/bin/env bash
# Builds mosaro twice, as users build it (Release) and under AddressSanitizer
# and UndefinedBehaviorSanitizer (Debug), both with warnings as errors, and
# runs the whole test suite on the first and every test but the browser tests
# (those named browser..., not even built there) on the second: the pages are
# the same in both builds, and the engines are the slow part. A pass that
# fails does not keep the other from running. Ends with one line for each
# pass and one for each skipped test with its reason, and exits 1 when either
# pass failed.
# Usage: bash tests/run_tests.sh [build-folder-prefix]
set -uo pipefail
cd "$(dirname "$0")/.."
prefix=${1:-build}
jobs=$(nproc 2>/dev/null || echo 2)
summary=$(mktemp)
skipped=$(mktemp)
trap 'rm -f "$summary" "$skipped"' EXIT

# Prints "name<TAB>reason" for each test that ctest's log LOG reports skipped
# in the folder's last run. The reason is what the test said: for a
# GoogleTest case the message under its "Skipped" line, for any other test
# its last line of output.
skip_reasons() {
  local log=$1 dir=$2 names
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  [ -n "$names" ] || return 0
  printf '%s\n' "$names" |
    awk '
      FNR == NR { wanted[$0] = 1; next }
      /^[0-9]+\/[0-9]+ Testing: / { sub(/^[0-9]+\/[0-9]+ Testing: /, ""); name = $0; next }
      /^Output:$/ { getline; collecting = 1; said = ""; last = ""; in_skip = 0; next }
      collecting && /^<end of output>$/ {
        collecting = 0
        if (name in wanted) {
          reason = said != "" ? said : last
          print name "\t" (reason != "" ? reason : "(it gave no reason)")
        }
        next
      }
      collecting && /: Skipped$/ { in_skip = 1; next }
      collecting && /^\[  SKIPPED \]/ { in_skip = 0; next }
      collecting && in_skip && NF { said = said == "" ? $0 : said "; " $0; next }
      collecting && NF { last = $0 }
    ' - "$dir/Testing/Temporary/LastTest.log"
}

# GoogleTest's parameterised cases carry their parameter in ctest's name.
trim_names() {
  sed 's/  # GetParam() = [^\t]*//'
}

# Runs one pass: configures FOLDER with the given settings, builds it and
# runs ctest in it with CTEST_ARGUMENTS (one string, split at spaces), then
# appends its line to the summary and its skipped tests to the skip list.
# Returns 1 when the pass failed.
run_pass() {
  local label=$1 dir=$2 ctest_arguments=$3
  shift 3
  local log="$dir/run_tests.log" problems=()
  echo "=== $label pass in $dir"
  if ! cmake -S . -B "$dir" -DBUILD_TESTING=ON -DMOSARO_WERROR=ON "$@"; then
    echo "$label pass ($dir): FAILED: cmake could not configure the folder" >>"$summary"
    return 1
  fi
  if ! ctest --test-dir "$dir" -N 2>/dev/null | grep -q '^Total Tests: [1-9]'; then
    echo "run_tests.sh: GoogleTest was not found, so no test was built." >&2
    echo "Install it (Debian: apt-get install libgtest-dev) and run again." >&2
    exit 1
  fi
  cmake --build "$dir" -j "$jobs" || problems+=("the build failed")
  # shellcheck disable=SC2086
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" $ctest_arguments 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" = 0 ] || problems+=("ctest failed")

  local total failed skips
  total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
  failed=$(sed -n 's/.*, \([0-9]*\) tests\{0,1\} failed out of [0-9]*$/\1/p' "$log" | tail -n 1)
  skip_reasons "$log" "$dir" | trim_names | sed "s/\$/\t$label/" >>"$skipped"
  skips=$(sed -n '/(Skipped)$/p' "$log" | wc -l)
  if [ -z "$total" ]; then
    problems+=("ctest ran no test")
    total=0 failed=0
  fi
  local counts="$total tests: $((total - failed - skips)) passed, $failed failed, $skips skipped"
  if [ ${#problems[@]} = 0 ]; then
    echo "$label pass ($dir): passed, $counts" >>"$summary"
    return 0
  fi
  echo "$label pass ($dir): FAILED ($(IFS=,; echo "${problems[*]}" | sed 's/,/, /g')), $counts" \
    >>"$summary"
  sed -n '/^The following tests FAILED:$/,/^Errors while running CTest$/p' "$log" |
    sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (\([^)]*\))$/  \2: \1/p' | trim_names >>"$summary"
  return 1
}

status=0
run_pass Release "$prefix" "" -DCMAKE_BUILD_TYPE=Release -DMOSARO_SANITIZE=OFF || status=1
run_pass Sanitizer "$prefix-asan" "-E ^browser" -DCMAKE_BUILD_TYPE=Debug -DMOSARO_SANITIZE=ON \
  -DMOSARO_BROWSER_TESTS=OFF || status=1

echo
echo "=== Summary"
cat "$summary"
# A test skipped in both passes for the same reason is listed once.
sort -t $'\t' -k1,1 -k2,2 -s "$skipped" |
  awk -F '\t' '
    function flush() {
      if (count)
        printf "skipped in the %s pass%s: %s: %s\n", passes, (count > 1 ? "es" : ""), name, reason
    }
    ($1 "\t" $2) != key { flush(); key = $1 "\t" $2; name = $1; reason = $2; passes = $3; count = 1; next }
    { passes = passes " and " $3; count++ }
    END { flush() }
  '
exit "$status"
