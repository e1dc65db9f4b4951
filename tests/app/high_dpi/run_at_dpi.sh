#!/usr/bin/env bash
# Runs a Qt program on a virtual X server whose resources say Xft.dpi: <dpi>,
# as a desktop set to 200 % or 150 % does; Qt's xcb plugin reads it when it
# connects and scales every window by dpi / 96.
# Usage: run_at_dpi.sh <dpi> <program> [arguments]...
# Exits with 77 (skipped) when Xvfb or xrdb is not installed.
set -uo pipefail
dpi=$1
shift

for tool in Xvfb xrdb; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/packages/test.txt)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# -noreset: a server that resets when its last client leaves would drop the
# resources xrdb's connection left on the root window.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
# The bound only keeps a server that never starts from hanging the test.
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  cat "$work/xvfb.log"
  echo "FAIL: the X server did not start"
  exit 1
fi
export DISPLAY=":$(<"$work/display")"
# Without a preprocessor: the line is taken as it is.
echo "Xft.dpi: $dpi" | xrdb -nocpp -merge || exit 1

mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" "$@"
