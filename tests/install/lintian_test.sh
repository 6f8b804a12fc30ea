#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs lintian on the package that the deb test left in DEB_DIR: it must
# report nothing at error or warning level. Exits 77 (skipped) when lintian is
# not installed or there is no package to read.
# Usage: lintian_test.sh DEB_DIR
set -euo pipefail
dir=$1
command -v lintian >/dev/null 2>&1 ||
  { echo "no lintian (Debian package lintian): the .deb is not checked"; exit 77; }
packages=("$dir"/mosaro_*.deb)
[ -f "${packages[0]}" ] || { echo "no package in $dir: the deb test made none"; exit 77; }

# lintian warns on standard error when it runs as root; that is not a finding.
status=0
report=$(lintian --fail-on error,warning "${packages[@]}" 2>&1) || status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report" || true)
[ -z "$report" ] || printf '%s\n' "$report"
if [ "$status" != 0 ] || grep -q '^[EW]: ' <<<"$report"; then
  echo "FAIL: lintian $(basename "${packages[0]}") exited with $status" >&2
  exit 1
fi
echo "lintian $(basename "${packages[0]}"): no error, no warning"
