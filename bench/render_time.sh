#!/usr/bin/env bash
# The time of one mosaro-check --render per engine: the example banner with
# its own header and footer, each engine started, shown the page and ended
# afresh every round, as an author's run does. Prints the median wall time
# of the rounds for each engine, and the render line it gave. It never fails
# on speed; it fails only when the programs are missing or a render fails.
#
# Usage: bash bench/render_time.sh [build-folder] [rounds]
#   build-folder  holds mosaro-check and examples/mosaro_make_banner
#                 (default build; built by the README's commands)
#   rounds        renders per engine (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
check=$build/mosaro-check
banner=$build/examples/mosaro_make_banner
for program in "$check" "$banner"; do
  [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$banner" banner.jpg >/dev/null
cp "$root/examples/banner.slices" "$root/examples/header.html" "$root/examples/footer.html" .

median() { sort -n | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'; }

status=0
for engine in chromium firefox webkit; do
  times=()
  line=
  for ((round = 0; round < rounds; round++)); do
    start=$(date +%s.%N)
    if ! output=$("$check" -i banner.jpg -c banner.slices -h header.html -f footer.html \
      --render "$engine"); then
      echo "$engine: the render failed: $(tail -n 1 <<<"$output")" >&2
      status=1
      continue 2
    fi
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
    line=$(tail -n 1 <<<"$output")
  done
  printf '%-8s %s s (median of %d rounds; mosaro-check start to end)  %s\n' "$engine" \
    "$(printf '%s\n' "${times[@]}" | median)" "$rounds" "$line"
done
exit "$status"
