#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with cpack -G DEB into OUT_DIR (where the lintian
# test reads it) and checks it: its control fields (the description and the
# changelog name every program), that it holds exactly the
# programs, their compressed manual pages from docs/, the copyright file and the
# changelog; that the programs are stripped and free of the sanitizers
# whatever this build folder is; and that the packed mosaro runs and names
# the package's version. Exits 77 (skipped) where a tool that cpack or the
# checks need is missing, naming the package that brings it.
# Usage: deb_test.sh CPACK BUILD_DIR SOURCE_DIR OUT_DIR PROGRAM...
set -euo pipefail
cpack=$1 build=$2 source=$3 out=$4
shift 4
programs=("$@")
# Each program's manual page, docs/NAME.1.
pages=()
for program in "${programs[@]}"; do pages+=("$source/docs/$(basename "$program").1"); done
for need in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file readelf:binutils; do
  tool=${need%%:*} package=${need#*:}
  command -v "$tool" >/dev/null 2>&1 ||
    { echo "no $tool (Debian package $package): the .deb is not built"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out"
(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out") \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
packages=("$out"/*.deb)
[ ${#packages[@]} = 1 ] && [ -f "${packages[0]}" ] || fail "no single .deb in $(ls "$out")"
package=${packages[0]}
field() { dpkg-deb -f "$package" "$1"; }

# Control fields.
[ "$(field Package)" = mosaro ] || fail "package name $(field Package)"
version=$(field Version)
depends=$(field Depends)
case "$depends" in *libjpeg*) ;; *) fail "Depends does not name libjpeg: $depends" ;; esac
grep -Eq '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' <<<"$(field Maintainer)" ||
  fail "Maintainer is not a name and an address: $(field Maintainer)"
[ "$(field Description | sed 1d | grep -c '[a-z]')" -gt 1 ] ||
  fail "the description has no extended part: $(field Description)"
# The description and the changelog's latest entry name every program shipped.
latest_entry=$(sed -n '1,/^ -- /p' "$source/packaging/changelog")
for program in "${programs[@]}"; do
  name=$(basename "$program")
  grep -qF -- "$name " <<<"$(field Description)" || fail "the description does not name $name"
  grep -qF -- "$name " <<<"$latest_entry" ||
    fail "the latest entry of packaging/changelog does not name $name"
done

# Contents: exactly these files.
expected=$(
  for program in "${programs[@]}"; do echo "./usr/bin/$(basename "$program")"; done
  for page in "${pages[@]}"; do echo "./usr/share/man/man1/$(basename "$page").gz"; done
  echo ./usr/share/doc/mosaro/changelog.gz
  echo ./usr/share/doc/mosaro/copyright
)
contents=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ {print $NF}')
[ "$(sort <<<"$contents")" = "$(sort <<<"$expected")" ] ||
  fail "the package holds:" $contents "; expected:" $expected

dpkg-deb -x "$package" "$work/root"
for page in "${pages[@]}"; do
  gzip -dc "$work/root/usr/share/man/man1/$(basename "$page").gz" | cmp - "$page" ||
    fail "the packed $(basename "$page") is not docs/$(basename "$page")"
done
doc=$work/root/usr/share/doc/mosaro
gzip -dc "$doc/changelog.gz" | cmp - "$source/packaging/changelog" ||
  fail "the packed changelog is not packaging/changelog"
[ "$(gzip -dc "$doc/changelog.gz" | head -n 1)" = "mosaro ($version) unstable; urgency=medium" ] ||
  fail "the changelog's latest entry is not version $version"
[ "$(head -n 1 "$doc/copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$work/licence.txt"
sed -n '/^ Permission is hereby granted/,$p' "$doc/copyright" | sed 's/^ //; s/^\.$//' |
  cmp - "$work/licence.txt" || fail "the copyright file does not quote LICENSE"

for program in "${programs[@]}"; do
  name=$(basename "$program")
  sections=$(readelf -S -W "$work/root/usr/bin/$name")
  ! grep -Eq '\.(symtab|debug_[a-z]+) ' <<<"$sections" || fail "usr/bin/$name is not stripped"
  needed=$(readelf -d "$work/root/usr/bin/$name" | grep NEEDED || true)
  ! grep -Eq 'lib(a|ub|t)san' <<<"$needed" || fail "usr/bin/$name is built with sanitizers: $needed"
done

status=0
"$work/root/usr/bin/mosaro" --help 2>"$work/help.txt" || status=$?
[ "$status" = 1 ] || fail "packed mosaro --help exited with $status"
[ "$(head -n 1 "$work/help.txt")" = "mosaro v$version" ] ||
  fail "packed mosaro --help does not name version $version: $(cat "$work/help.txt")"
echo "$(basename "$package"): Depends: $depends"
