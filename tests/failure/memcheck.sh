#!/usr/bin/env bash
# Runs mosaro under valgrind's memcheck on whole runs, one per picture: the
# seed pictures of the picture fuzz target (baseline, progressive, grayscale,
# CMYK, arithmetic, restart markers) and the real files of the corpus when it
# is there. Each run must end with status 0 and without a single memcheck error.
# Leaks are not looked for: the program keeps its tables until it exits.
# Usage: memcheck.sh MOSARO-BINARY SEED-FOLDER [CORPUS-FOLDER]
set -euo pipefail
binary=$(realpath "$1")
seeds=$(realpath "$2")
corpus=${3:+$(realpath -m "$3")}
work=$(mktemp -d "${TMPDIR:-/tmp}/mosaro-memcheck-XXXXXX")
trap 'rm -rf "$work"' EXIT

pictures=("$seeds"/*.jpg)
for name in flower.jpg app13-multiple.jpg pil_sample_cmyk.jpg hopper_gray.jpg testimgari.jpg \
  truncated_jpeg.jpg jfif_unit_cm.jpg; do
  if [ -n "$corpus" ] && [ -f "$corpus/$name" ]; then
    pictures+=("$corpus/$name")
  fi
done

# A corner, the whole picture with the column past its right edge, a small
# slice with a link of spaces, and that column alone; the range rules bring
# them into any picture, 1 x 1 included.
printf '%s\n' '# every kind of slice' '0 0 7 7 corner.html' '0 0 9999 9999' \
  '2 1 3 1 a b c' '9999 0 9999 0' >"$work/page.slices"
printf '<html><body>\n' >"$work/header.html"
printf '</body></html>\n' >"$work/footer.html"

failed=0
for picture in "${pictures[@]}"; do
  if ! (cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --quiet \
    "$binary" -i "$picture" -p pg -c page.slices -q 80 -h header.html -f footer.html \
    >page.html 2>"$work/stderr"); then
    echo "FAIL $picture:"
    cat "$work/stderr"
    failed=$((failed + 1))
  fi
done
echo "memcheck: $((${#pictures[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
