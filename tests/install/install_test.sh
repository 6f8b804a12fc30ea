#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and checks what was installed:
# each program in bin/ and its manual page from docs/ in share/man/man1/,
# nothing else. The installed mosaro cuts the example banner, and its page
# must be the one the build tree's mosaro writes; every other program must
# answer --version as the built one does.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR MAKE_BANNER MOSARO [PROGRAM...]
set -euo pipefail
cmake=$1 build=$2 source=$3 make_banner=$4
shift 4
programs=("$@")
# Each program's manual page, docs/NAME.1.
pages=()
for program in "${programs[@]}"; do pages+=("$source/docs/$(basename "$program").1"); done
built_mosaro=${programs[0]}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

expected=$(
  for program in "${programs[@]}"; do echo "./bin/$(basename "$program")"; done
  for page in "${pages[@]}"; do echo "./share/man/man1/$(basename "$page")"; done
)
installed=$(cd "$work/prefix" && find . -type f)
[ "$(sort <<<"$installed")" = "$(sort <<<"$expected")" ] ||
  fail "installed files are:" $installed "; expected:" $expected
for program in "${programs[@]}"; do
  [ -x "$work/prefix/bin/$(basename "$program")" ] || fail "bin/$(basename "$program") is not executable"
done
for page in "${pages[@]}"; do
  cmp "$work/prefix/share/man/man1/$(basename "$page")" "$page" ||
    fail "the installed $(basename "$page") differs from docs/$(basename "$page")"
done

for program in "${programs[@]:1}"; do
  name=$(basename "$program")
  status=0 built_status=0
  installed_answer=$("$work/prefix/bin/$name" --version 2>&1) || status=$?
  built_answer=$("$program" --version 2>&1) || built_status=$?
  [ "$status" = "$built_status" ] && [ "$installed_answer" = "$built_answer" ] ||
    fail "installed $name --version: status $status, $installed_answer; built: status $built_status, $built_answer"
done

"$make_banner" "$work/banner.jpg"
for which in installed built; do
  mkdir "$work/$which"
  if [ "$which" = installed ]; then program=$work/prefix/bin/mosaro; else program=$built_mosaro; fi
  status=0
  (cd "$work/$which" && "$program" -i ../banner.jpg -p banner -c "$source/examples/banner.slices" \
     -q 80 -h "$source/examples/header.html" -f "$source/examples/footer.html" \
     >index.html 2>stderr.txt) || status=$?
  [ "$status" = 0 ] || fail "$which mosaro exited with $status: $(cat "$work/$which/stderr.txt")"
  [ ! -s "$work/$which/stderr.txt" ] || fail "$which mosaro wrote: $(cat "$work/$which/stderr.txt")"
done
cmp "$work/installed/index.html" "$work/built/index.html" ||
  fail "the installed mosaro wrote another page"
for n in 1 2 3 4 5 6 7; do
  [ -s "$work/installed/banner$n.jpg" ] || fail "banner$n.jpg was not written"
done
[ ! -e "$work/installed/banner8.jpg" ] || fail "banner8.jpg was written"
echo "installed and working:" $expected
