#!/usr/bin/env bash
# The manual pages the build made: each names every option its program's
# --help lists (a page made before an option was added, or from another
# program, lacks it) and has the sections of its include file.
#
# Usage: man_pages_test.sh <folder of the pages> <program>...
# shellcheck source=SCRIPTDIR/../support/packaging_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/packaging_test.sh"

pages=$1
shift
scratch_folder

for program in "$@"; do
  name=$(basename "$program")
  page=$pages/$name.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page $page"
    continue
  fi
  # The page's words as a reader sees them: no font changes, plain hyphens.
  zcat "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\[,/]//g' >"$work/$name.text"

  # The option names of the lines that start with an option, a description
  # going on further in: "-o, --output <FILE>  the CSV file" gives -o and
  # --output.
  env -u DISPLAY -u WAYLAND_DISPLAY "$program" --help >"$work/$name.help"
  options=$(sed -nE 's/^ {1,6}(-.*)/\1/p' "$work/$name.help" | sed -E 's/  .*//' |
    grep -oE -- '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u)
  [ -n "$options" ] || fail "$name --help lists no option"
  for option in $options; do
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" "$work/$name.text" ||
      fail "the page of $name lacks $option"
  done

  for section in "EXIT STATUS" FILES "SEE ALSO"; do
    grep -q "^\.SH \"\?$section\"\?$" "$work/$name.text" || fail "the page of $name has no $section"
  done
  version=$("$program" --version)
  grep -q "^\.TH .*\"$version\"" "$work/$name.text" ||
    fail "the page of $name is not of $version: $(grep '^\.TH' "$work/$name.text")"
done

finish "every option of $# programs is in its manual page"
