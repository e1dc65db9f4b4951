#!/usr/bin/env bash
# The platform the program starts on inside a Wayland session, checked under
# a headless weston with XWayland: X11 (whose window manager centres the
# window and holds its size) when XWayland is there, Wayland when it is not
# or when its X server is gone, and whatever the user set in QT_QPA_PLATFORM.
# Usage: wayland_platform_test.sh <platform_probe executable>
# Exits with 77 (skipped) when weston or XWayland is not installed.
set -uo pipefail
probe=$1

# shellcheck source-path=SCRIPTDIR source=../../support/display_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../support/display_test.sh"
require_tools test.txt weston Xwayland
wait_for_log=$work/weston.log

mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
socket=volmira-test
weston --backend=headless-backend.so --xwayland --socket="$socket" --idle-time=0 \
  --log="$work/weston.log" >/dev/null 2>&1 &
pids=("$!" "${pids[@]}")
x_display() { sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log"; }
wayland_ready() { [ -S "$XDG_RUNTIME_DIR/$socket" ] && [ -n "$(x_display)" ]; }
wait_for "weston and its X server" wayland_ready
xwayland=$(x_display)
# A display nobody serves: the number past any a test machine uses.
dead=:$((65000 + $$ % 500))

# Rows: what QT_QPA_PLATFORM, WAYLAND_DISPLAY and DISPLAY are set to (- for
# unset), then the platform Qt must load.
cases=(
  "wayland-and-xwayland   -       $socket $xwayland xcb"
  "wayland-only           -       $socket -         wayland"
  "x-server-gone          -       $socket $dead     wayland"
  "user-chose-wayland     wayland $socket $xwayland wayland"
  "user-chose-xcb         xcb     $socket $xwayland xcb"
)
for row in "${cases[@]}"; do
  read -r name platform wayland display expected <<<"$row"
  # As in a Wayland session, whose type alone makes Qt pick Wayland.
  environment=(-u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u DISPLAY XDG_SESSION_TYPE=wayland)
  [ "$platform" = - ] || environment+=("QT_QPA_PLATFORM=$platform")
  [ "$wayland" = - ] || environment+=("WAYLAND_DISPLAY=$wayland")
  [ "$display" = - ] || environment+=("DISPLAY=$display")
  loaded=$(env "${environment[@]}" "$probe" 2>"$work/probe.log")
  [ "$loaded" = "$expected" ] || {
    cat "$work/probe.log"
    fail "$name: Qt loaded '${loaded}' instead of '$expected'"
  }
done

finish
