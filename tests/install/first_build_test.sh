#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What a new user does first, in a folder of its own: README.md's first
# command (configure, then cmake --build with nothing else named), as on a
# machine without GoogleTest; then cmake --install into a scratch prefix and,
# where dpkg-dev and file are installed, cpack -G DEB. The build must make
# every program and the example page, the install must hold exactly the
# programs and their manual pages, each installed program must answer --help
# and each page render, and the package must hold the same programs.
# Usage: first_build_test.sh CMAKE CPACK SOURCE_DIR WORK_DIR PROGRAM...
set -euo pipefail
cmake=$1 cpack=$2 source=$3 work=$4
shift 4
programs=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# Configuring and building, as README.md says; here GoogleTest is left out.
"$cmake" -S "$source" -B build -DBUILD_TESTING=OFF >configure.log 2>&1 ||
  { cat configure.log >&2; fail "configuring failed"; }
"$cmake" --build build >build.log 2>&1 || { cat build.log >&2; fail "cmake --build build failed"; }
grep -q "^Open $work/build/examples/page/index\.html\$" build.log ||
  { cat build.log >&2; fail "the build did not end by naming the example page"; }
for file in build/examples/banner.jpg build/examples/page/index.html \
            build/examples/page/spacer.gif build/examples/page/banner7.jpg; do
  [ -s "$file" ] || fail "the build did not make $file"
done

"$cmake" --install build --prefix "$work/prefix" >install.log 2>&1 ||
  { cat install.log >&2; fail "cmake --install build failed"; }
expected=$(
  for name in "${programs[@]}"; do
    echo "./bin/$name"
    echo "./share/man/man1/$name.1"
  done
)
installed=$(cd prefix && find . -type f)
[ "$(sort <<<"$installed")" = "$(sort <<<"$expected")" ] ||
  fail "installed are:" $installed "; expected each program and its page:" $expected

# A page renders to plain text, overstrikes removed.
if command -v mandoc >/dev/null 2>&1; then
  render() { mandoc -Tascii "$1" | sed 's/.\x08//g'; }
elif command -v groff >/dev/null 2>&1; then
  render() { groff -man -Tascii "$1" | sed 's/.\x08//g'; }
else
  render() { sed -n '/^\.SH NAME/{n;s/\\-/-/g;s/^/       /;p;}' "$1"; }
  echo "neither mandoc nor groff (groff-base) is installed: the pages are read, not rendered"
fi
for name in "${programs[@]}"; do
  status=0
  help=$("prefix/bin/$name" --help 2>&1) || status=$?
  [ "$status" = 0 ] || [ "$status" = 1 ] || fail "installed $name --help exited with $status: $help"
  grep -qF -- "$name" <<<"$help" || fail "installed $name --help does not name it: $help"
  page=prefix/share/man/man1/$name.1
  title=$(sed -n 's/\\-/-/g; s/^\.TH "\{0,1\}\([^ "]*\).*/\1/p' "$page")
  [ "$title" = "$(tr a-z A-Z <<<"$name")" ] || fail "the .TH line of $name.1 names $title"
  text=$(render "$page") || fail "$name.1 does not render"
  grep -qF -- "       $name - " <<<"$text" ||
    fail "the NAME section of $name.1 does not begin with $name: $text"
done

for need in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file; do
  command -v "${need%%:*}" >/dev/null 2>&1 || {
    echo "no ${need%%:*} (Debian package ${need#*:}): cpack -G DEB is not tried"
    echo "command 1, cmake --install, --help and the pages of:" "${programs[@]}"
    exit 0
  }
done
(cd build && "$cpack" -G DEB) >cpack.log 2>&1 || { cat cpack.log >&2; fail "cpack -G DEB failed"; }
packages=(build/mosaro_*.deb)
[ -f "${packages[0]}" ] || fail "cpack -G DEB made no mosaro_*.deb in build/"
contents=$(dpkg-deb -c "${packages[0]}" | awk '$1 !~ /^d/ {print $NF}')
for name in "${programs[@]}"; do
  grep -qx "\./usr/bin/$name" <<<"$contents" || fail "the package does not hold usr/bin/$name"
done
echo "command 1, cmake --install, --help and the pages, cpack -G DEB:" "${programs[@]}"
