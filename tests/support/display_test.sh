# shellcheck shell=bash
# What the tests that start a display server of their own share (the window
# frame, the Wayland platform choice, the high-DPI runs). Sourced, not run:
#   . "$(dirname "${BASH_SOURCE[0]}")/../../support/display_test.sh"
# Sourcing makes $work, a fresh folder, and ends every process in `pids`
# (newest first) and removes the folder when the test exits.

# require_tools <package list> <tool>...: exits 77 (skipped) unless every tool
# is installed; the list is the scripts/packages file that brings them.
require_tools() {
  local list=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "SKIP: $tool is not installed (scripts/packages/$list)"
      exit 77
    fi
  done
}

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Exits 1 when fail was called, else says PASS.
finish() {
  [ "$failures" -eq 0 ] || exit 1
  echo "PASS"
}

# wait_for <description> <command>...: retries the command until it succeeds.
# The bound only keeps a broken run from hanging; it is not what is tested.
# Giving up, it shows the file $wait_for_log names, if any, and exits 1.
wait_for_log=
wait_for() {
  local what=$1
  shift
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  echo "FAIL: gave up waiting for $what"
  [ -z "$wait_for_log" ] || cat "$wait_for_log"
  exit 1
}

# start_x_server <width>x<height>x<depth> <Xft.dpi>: a virtual X server of our
# own, DISPLAY set to it, its resources saying the dpi as a desktop scaled to
# dpi / 96 does (Qt's xcb plugin reads it when it connects).
start_x_server() {
  local screen=$1 dpi=$2
  # -noreset: a server that resets when its last client leaves would drop the
  # resources xrdb's connection left on the root window.
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" \
    2>"$work/xvfb.log" &
  pids=("$!" "${pids[@]}")
  wait_for_log=$work/xvfb.log wait_for "the X server" test -s "$work/display"
  DISPLAY=":$(<"$work/display")"
  export DISPLAY
  # Without a preprocessor: the line is taken as it is.
  echo "Xft.dpi: $dpi" | xrdb -nocpp -merge || exit 1
}
