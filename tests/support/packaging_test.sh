# shellcheck shell=bash
# Sourced by the packaging tests (tests/packaging/*.sh): a count of failures
# that lets a test report every fault it finds before it ends, a scratch
# folder, and the way a test ends.
set -euo pipefail

failures=0

# fail <message>: one more fault; the test goes on and ends failed.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# give_up <message> [log file]: a fault after which nothing else can be
# checked; shows the log that says why.
give_up() {
  [ -z "${2:-}" ] || cat "$2" >&2
  echo "FAIL: $1" >&2
  exit 1
}

# fresh_folder <path>: an empty folder there, kept afterwards for a look.
fresh_folder() {
  rm -rf "$1"
  mkdir -p "$1"
}

# scratch_folder: a new temporary folder, removed when the test ends; sets
# $work.
scratch_folder() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# finish <what passed>: ends the test, failed if any fail was reported.
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "$1"
}
