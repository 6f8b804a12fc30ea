#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package with cpack -G DEB, checks its control fields and
# contents, unpacks it and runs the packed mosaro. Exits 77 (skipped) where
# the Debian tools are missing.
# Usage: deb_test.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1 build=$2
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "no $tool: the package is not built"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$work" && "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out") \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
packages=("$work"/out/*.deb)
[ ${#packages[@]} = 1 ] && [ -f "${packages[0]}" ] || fail "no single .deb in $(ls "$work/out")"
package=${packages[0]}

[ "$(dpkg-deb -f "$package" Package)" = mosaro ] || fail "package name"
[ "$(dpkg-deb -f "$package" Version)" = 1.0.0 ] || fail "version $(dpkg-deb -f "$package" Version)"
depends=$(dpkg-deb -f "$package" Depends)
case "$depends" in *libjpeg*) ;; *) fail "Depends does not name libjpeg: $depends" ;; esac

contents=$(dpkg-deb -c "$package" | awk '{print $NF}')
for path in ./usr/bin/mosaro ./usr/share/man/man1/mosaro.1; do
  grep -qx -- "$path" <<<"$contents" || fail "$path is not in the package: $contents"
done

dpkg-deb -x "$package" "$work/root"
status=0
"$work/root/usr/bin/mosaro" --help 2>"$work/help.txt" || status=$?
[ "$status" = 1 ] || fail "packed mosaro --help exited with $status"
[ "$(head -n 1 "$work/help.txt")" = "mosaro v1.0.0" ] || fail "packed mosaro --help: $(cat "$work/help.txt")"
echo "$(basename "$package"): Depends: $depends"
