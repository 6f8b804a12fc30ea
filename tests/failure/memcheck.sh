#!/usr/bin/env bash
# Runs mosaro under valgrind's memcheck on whole runs, one per picture: the
# seed pictures of the picture fuzz target (baseline, progressive, grayscale,
# CMYK, arithmetic, restart markers) and the real files of the corpus when it
# is there. No run may give a single memcheck error.
# Leaks are not looked for: the program keeps its tables until it exits.
# Exits 77 (skipped) when valgrind is not installed, naming its package.
# Usage: memcheck.sh MOSARO-BINARY SEED-FOLDER [CORPUS-FOLDER]
set -euo pipefail
command -v valgrind >/dev/null 2>&1 ||
  { echo "no valgrind (Debian package valgrind): the memcheck runs are left out"; exit 77; }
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

# A picture that mosaro refuses (the seeds hold a few) must be refused cleanly
# too: a memcheck error (status 99), a signal or any status that is not
# mosaro's own fails the run.
# libjpeg-turbo's SIMD routines work in whole vectors, and memcheck cannot
# follow every lane of them: on a 4:4:0 picture 7 pixels wide it calls decoded
# pixels undefined although they come out the same whatever the heap holds.
# libjpeg's C routines are followed exactly, and they read every byte of
# every slice row through table lookups, so a byte that mosaro left unset
# still shows.
export JSIMD_FORCENONE=1
failed=0
for picture in "${pictures[@]}"; do
  status=0
  (cd "$work" && valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --quiet \
    "$binary" -i "$picture" -p pg -c page.slices -q 80 -h header.html -f footer.html \
    >page.html 2>"$work/stderr") || status=$?
  case $status in
  0 | 1 | 101 | 102 | 103 | 200) continue ;;
  esac
  echo "FAIL $picture (status $status):"
  cat "$work/stderr"
  failed=$((failed + 1))
done
echo "memcheck: $((${#pictures[@]} - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
