#!/bin/sh
# Writes a program's manual page, gzipped as Debian installs it, from the
# program's own --help and --version and an include file of the sections they
# do not give, so that the page cannot say other than the program does.
#
# Usage: make-man-page.sh <program> <include file> <one-line summary>
#                         <debian changelog> <output .1.gz>
set -eu

program=$1
include=$2
summary=$3
changelog=$4
output=$5

# The page's date is the newest release's, not the build's, so that two builds
# of one release make the same page.
released=$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)
SOURCE_DATE_EPOCH=$(date -u -d "$released" +%s)
export SOURCE_DATE_EPOCH

# Run by its bare name, which is what --help prints in its usage line. No
# display: the window reads its command line before it opens one.
directory=$(cd "$(dirname "$program")" && pwd)
name=$(basename "$program")
page=$output.tmp
env -u DISPLAY -u WAYLAND_DISPLAY LC_ALL=C.UTF-8 PATH="$directory:$PATH" \
  help2man --no-info --section=1 --name="$summary" --include="$include" \
  --output="$page" "$name"
gzip -9n <"$page" >"$output"
rm -f "$page"
