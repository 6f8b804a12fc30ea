#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix, checks what was installed, and
# has the installed mosaro cut the example banner: its page must be the one
# the build tree's mosaro writes.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR MOSARO MAKE_BANNER
set -euo pipefail
cmake=$1 build=$2 source=$3 built_mosaro=$4 make_banner=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log" ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

installed=$(cd "$work/prefix" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./bin/mosaro ./share/man/man1/mosaro.1 " ] ||
  fail "installed files are: $installed"
[ -x "$work/prefix/bin/mosaro" ] || fail "bin/mosaro is not executable"
cmp "$work/prefix/share/man/man1/mosaro.1" "$source/docs/mosaro.1" ||
  fail "the installed man page differs from docs/mosaro.1"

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
echo "installed mosaro and its man page work from $work/prefix"
