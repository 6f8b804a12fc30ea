#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks docs/mosaro.1: its sections, that its SYNOPSIS offers the options of
# the help text (those the help calls OPTIONAL in brackets), that it names the
# same version and that EXIT STATUS lists the statuses of common/tables.h;
# that every page's SEE ALSO names the other programs' pages; then that every
# page of docs/ renders without warnings under mandoc -Tlint and groff -ww,
# each where installed. Exits 77 (skipped) when neither is.
# Usage: man_page_test.sh SOURCE_DIR MOSARO
set -euo pipefail
source=$1 mosaro=$2
page=$source/docs/mosaro.1
fail() { echo "FAIL: $*" >&2; exit 1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SLICE FILE FORMAT" "HTML OUTPUT" \
               "EXIT STATUS" EXAMPLES "SEE ALSO"; do
  grep -qx "\.SH \"\?$section\"\?" "$page" || fail "no section $section"
done

help=$("$mosaro" --help 2>&1 >/dev/null || true)
synopsis=$(sed -n '/^\.SH SYNOPSIS/,/^\.SH /p' "$page" | sed '1d;$d')

# Options: one letter each from the help's "\t-x ..." lines, plus --help.
help_options=$(printf '%s\n' "$help" | sed -n 's/^\t-\([a-z]\) .*/\1/p' | sort | tr -d '\n')
synopsis_options=$(printf '%s\n' "$synopsis" | grep -o '\\-[a-z]\b' | sed 's/\\-//' | sort |
                   tr -d '\n')
[ -n "$help_options" ] || fail "no options found in the help text"
[ "$help_options" = "$synopsis_options" ] ||
  fail "help offers -[$help_options], SYNOPSIS -[$synopsis_options]"
grep -q -- '--help' <<<"$help" || fail "the help text no longer names --help"
grep -q -- '\\-\\-help' <<<"$synopsis" || fail "SYNOPSIS does not name --help"
for letter in $(printf '%s\n' "$help" | sed -n 's/^\t-\([a-z]\) OPTIONAL.*/\1/p'); do
  grep -q "^\.RB \[ \\\\-$letter\$" <<<"$synopsis" ||
    fail "-$letter is OPTIONAL in the help but not in brackets in SYNOPSIS"
done
for letter in $(printf '%s\n' "$synopsis" | sed -n 's/^\.B \\-\([a-z]\)$/\1/p'); do
  ! grep -q "^"$'\t'"-$letter OPTIONAL" <<<"$help" ||
    fail "-$letter is OPTIONAL in the help but required in SYNOPSIS"
done

version=$(printf '%s\n' "$help" | sed -n '1s/^mosaro v//p')
grep -q "^\.TH MOSARO 1 .* \"mosaro $version\"" "$page" ||
  fail "the .TH line does not name mosaro $version"

# exit_check_* are mosaro-check's statuses, which its own page lists.
table_statuses=$(grep -v '^constexpr int exit_check_' "$source/common/tables.h" |
                 sed -n 's/^constexpr int exit_[a-z_]* = \([0-9]*\);.*/\1/p' | sort -n | tr '\n' ' ')
page_statuses=$(sed -n '/^\.SH "\?EXIT STATUS/,/^\.SH /p' "$page" |
                sed -n 's/^\.B \([0-9][0-9]*\)$/\1/p' | sort -n | tr '\n' ' ')
[ "$table_statuses" = "$page_statuses" ] ||
  fail "EXIT STATUS lists $page_statuses, common/tables.h has $table_statuses"

# Every page's SEE ALSO names every other program's page.
for each_page in "$source"/docs/*.1; do
  see_also=$(sed -n '/^\.SH "\?SEE ALSO/,/^\.SH /p' "$each_page" | sed 's/\\-/-/g')
  for other in "$source"/docs/*.1; do
    [ "$other" != "$each_page" ] || continue
    grep -q "^\.BR $(basename "$other" .1) (1)" <<<"$see_also" ||
      fail "SEE ALSO of docs/$(basename "$each_page") does not name $(basename "$other" .1)(1)"
  done
done

linted=0
for each_page in "$source"/docs/*.1; do
  name=docs/$(basename "$each_page")
  if command -v mandoc >/dev/null 2>&1; then
    report=$(mandoc -Tlint -W warning "$each_page" 2>&1) || fail "mandoc -Tlint $name: $report"
    [ -z "$report" ] || fail "mandoc -Tlint $name: $report"
    linted=1
  fi
  if command -v groff >/dev/null 2>&1; then
    report=$(groff -man -ww -z "$each_page" 2>&1) || fail "groff -ww $name: $report"
    [ -z "$report" ] || fail "groff -ww $name: $report"
    linted=1
  fi
done
[ "$linted" = 1 ] || {
  echo "neither mandoc (Debian package mandoc) nor groff (groff-base) is installed: the pages are not linted"
  exit 77
}
echo "docs/mosaro.1 agrees with the help text; docs/*.1 render without warnings"
