#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# How long CI takes on two cores: clones the repository afresh, runs
# .ci/run in the clone on cores 0 and 1 only (taskset -c 0,1), and prints
# the machine, the time of the whole run and of each of its parts, the
# processor time it took (half of which is what two otherwise idle cores
# need at the least), and the summary that run_tests.sh printed. These are the figures README.md gives.
# .ci/run installs the packages it needs first, so run as root where any is
# missing. The clone is removed afterwards; the log of the run is kept.
# Usage: bash bench/ci_time.sh [REPOSITORY [BRANCH]]
#   REPOSITORY defaults to this checkout, BRANCH to its checked-out branch.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
repository=${1:-$here}
branch=${2:-}
command -v taskset >/dev/null 2>&1 ||
  { echo "ci_time.sh: no taskset (Debian package util-linux)" >&2; exit 2; }
# The clone goes beside this checkout, so that the tests find the pictures
# of ../shared/corpus there as they do here.
work=$(mktemp -d "$(dirname "$here")/mosaro-ci-time-XXXXXX")
log=$work.log
trap 'rm -rf "$work" "$work.cpu"' EXIT
# Tests that run as another user (nobody) must reach the clone, as in a
# clone of its own.
chmod 755 "$work"

git clone -q ${branch:+--branch "$branch"} "$repository" "$work" ||
  { echo "ci_time.sh: cannot clone $repository" >&2; exit 2; }
commit=$(git -C "$work" log -1 --format='%h %s' | cut -c1-72)

# Each line of the run's output is stamped with the seconds since its start.
start=${EPOCHREALTIME%.*}
# The processor time of the run and its children, as bash's times gives it,
# goes to a file of its own.
(cd "$work" && taskset -c 0,1 bash .ci/run; status=$?; times >"$work.cpu"; exit $status) 2>&1 |
  while IFS= read -r line; do
    printf '%s\t%s\n' $((${EPOCHREALTIME%.*} - start)) "$line"
  done >"$log"
status=${PIPESTATUS[0]}
total=$((${EPOCHREALTIME%.*} - start))

# The second at which the first line matching PATTERN was written.
at() { awk -F '\t' -v pattern="$1" '$2 ~ pattern { print $1; exit }' "$log"; }
minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }
release=$(at '^=== Release pass in ')
sanitizer=$(at '^=== Sanitizer pass in ')
summary=$(at '^=== Summary$')
# ctest's own figure for each pass, and the browser tests' share of the first.
test_times=$(sed -n 's/^[0-9]*\tTotal Test time (real) = *\([0-9.]*\) sec$/\1/p' "$log")
browser=$(awk -F '\t' -v until="${sanitizer:-0}" '
  $1 > until { exit }
  $2 ~ /Test +#[0-9]+: browser/ && match($2, /[0-9.]+ sec$/) { sum += substr($2, RSTART) }
  END { printf "%.0f", sum }' "$log")

# The second line of times: the children's user and system time, as 1m2.345s.
cpu_seconds=$(sed -n 2p "$work.cpu" | awk '{
  total = 0
  for (i = 1; i <= 2; i++) { split($i, part, "m"); total += part[1] * 60 + part[2] }
  printf "%.0f", total }')
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
system=$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME")
echo "machine: $cpu, cores 0 and 1 of $(nproc --all) (taskset -c 0,1), $system"
echo "commit: $commit"
echo ".ci/run: status $status, $(minutes "$total") in all"
echo "  processor time: $(minutes "$cpu_seconds") (user and system), half of it" \
     "$(minutes $((cpu_seconds / 2))); load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$release" ] && [ -n "$sanitizer" ] && [ -n "$summary" ]; then
  echo "  packages and start: $(minutes "$release")"
  echo "  Release pass (build and tests): $(minutes $((sanitizer - release)))," \
       "ctest $(sed -n 1p <<<"$test_times") s, of which the browser tests $browser s of test time"
  echo "  Sanitizer pass (build and tests): $(minutes $((summary - sanitizer)))," \
       "ctest $(sed -n 2p <<<"$test_times") s"
  echo "  fuzzing: $(minutes $((total - summary)))"
fi
echo "summary:"
cut -f 2- "$log" | awk '
  /^=== Summary$/ { in_summary = 1; next }
  in_summary && /^(Release|Sanitizer) pass \(|^skipped in the |^  / { print "  " $0; next }
  in_summary { exit }'
echo "log: $log"
exit "$status"
