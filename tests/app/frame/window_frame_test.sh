#!/usr/bin/env bash
# The main window under a real window manager on a virtual X server: it
# opens with its frame centred on the screen, dragging its border or corners
# leaves its size alone, maximizing enlarges it, and restoring, also after
# minimizing, gives back the size it started with.
# With an Xft.dpi other than 96 the program, as started, scales itself as a
# desktop set to that dpi asks: its width is then the layout's 203 pixels
# times dpi / 96.
# Usage: window_frame_test.sh <volmira executable> <Xft.dpi> <width in
# pixels> <window manager command>...
# Exits with 77 (skipped) when the X tools or the window manager are not
# installed.
set -uo pipefail
program=$1
dpi=$2
expected_width=$3
shift 3
wm=("$@")

# shellcheck source-path=SCRIPTDIR source=../../support/display_test.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../support/display_test.sh"
require_tools screenshot.txt Xvfb "${wm[0]}" xdotool wmctrl xprop xwininfo xrdb
start_x_server 1024x768x24 "$dpi"

"${wm[@]}" >"$work/wm.log" 2>&1 &
pids=("$!" "${pids[@]}")
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for "the window manager" wm_ready

mkdir -m 700 "$work/runtime"
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" "$program" >"$work/volmira.log" 2>&1 &
pids=("$!" "${pids[@]}")
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Volmira$' | head -n 1)
if [ -z "$window" ]; then
  cat "$work/volmira.log"
  echo "FAIL: no Volmira window"
  exit 1
fi
framed() { xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q =; }
wait_for "the window frame" framed
read -r frame_left frame_right frame_top frame_bottom \
  < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')

# geometry: prints "x y width height" of the window inside its frame.
geometry() {
  xwininfo -id "$window" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
same_size() { [ "$1" -eq "$3" ] && [ "$2" -eq "$4" ]; }
window_state() { xprop -id "$window" _NET_WM_STATE; }
is_maximized() { window_state | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
is_not_maximized() { ! is_maximized; }
is_iconic() { xprop -id "$window" WM_STATE | grep -q 'window state: Iconic'; }
is_normal() { xprop -id "$window" WM_STATE | grep -q 'window state: Normal'; }
# The window manager handles requests in order; once it has answered this
# one, it has also finished with the pointer events sent before it.
settle() {
  local before
  before=$(window_state)
  wmctrl -i -r "$window" -b toggle,above
  state_changed() { [ "$(window_state)" != "$before" ]; }
  wait_for "the window manager to answer" state_changed
}

# outer_geometry: prints "x y width height" of the window manager's frame,
# the child of the root window that holds the window.
outer_geometry() {
  local id=$window parent root
  while :; do
    read -r root parent < <(xwininfo -children -id "$id" | awk '
      /Root window id:/ { r = $4 } /Parent window id:/ { p = $4 } END { print r, p }')
    [ "$parent" = "$root" ] && break
    id=$parent
  done
  xwininfo -id "$id" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }'
}
read -r screen_width screen_height < <(xwininfo -root | awk '
  /Width:/ { w = $NF } /Height:/ { h = $NF } END { print w, h }')
# Centred within a pixel of the program's, which Qt scales to dpi / 96 of the
# server's (it places windows on whole pixels of its own): twice the distance
# between the centres is at most 2 of those.
near=$((2 * dpi / 96))
frame_centred() {
  local x y w h dx dy
  read -r x y w h < <(outer_geometry)
  dx=$((2 * x + w - screen_width))
  dy=$((2 * y + h - screen_height))
  [ "${dx#-}" -le "$near" ] && [ "${dy#-}" -le "$near" ]
}
# The program centres the frame once the manager has drawn it, a little after
# the window appears. As in wait_for, the bound only keeps a run whose frame
# stays off from hanging.
centred_in_time=no
for _ in $(seq 300); do
  if frame_centred; then
    centred_in_time=yes
    break
  fi
  sleep 0.1
done
[ "$centred_in_time" = yes ] ||
  fail "frame at $(outer_geometry | awk '{ print $3 "x" $4 "+" $1 "+" $2 }') is not centred on the ${screen_width}x${screen_height} screen"

read -r _ _ width0 height0 < <(geometry)
[ "$width0" -eq "$expected_width" ] ||
  fail "starts $width0 pixels wide instead of $expected_width at $dpi dpi"

# Drags, as rows: grabbed point (l/r = left/right outer edge, t/b = top/bottom
# outer edge, m = middle), then how far the pointer moves.
drags=(
  "bottom-right-corner-in  r b -60 -60"
  "bottom-right-corner-out r b  60  60"
  "right-border            r m  80   0"
  "bottom-border           m b   0  80"
  "left-border             l m -80   0"
  "top-left-corner         l t -60 -60"
)
for row in "${drags[@]}"; do
  read -r name along_x along_y dx dy <<<"$row"
  read -r x y width height < <(geometry)
  case $along_x in
    l) px=$((x - frame_left)) ;;
    r) px=$((x + width + frame_right - 1)) ;;
    m) px=$((x + width / 2)) ;;
  esac
  case $along_y in
    t) py=$((y - frame_top)) ;;
    b) py=$((y + height + frame_bottom - 1)) ;;
    m) py=$((y + height / 2)) ;;
  esac
  # Paced like a hand: a window manager may drop motion that comes before it
  # has grabbed the pointer for the press.
  xdotool mousemove "$px" "$py" mousedown 1 sleep 0.2 \
    mousemove $((px + dx / 2)) $((py + dy / 2)) sleep 0.2 \
    mousemove $((px + dx)) $((py + dy)) sleep 0.2 mouseup 1
  settle
  read -r _ _ width_after height_after < <(geometry)
  same_size "$width_after" "$height_after" "$width" "$height" ||
    fail "$name: dragging resized ${width}x${height} to ${width_after}x${height_after}"
done

wmctrl -i -r "$window" -b add,maximized_vert,maximized_horz
wait_for "maximizing" is_maximized
grown() {
  read -r _ _ width height < <(geometry)
  [ "$width" -gt "$width0" ] && [ "$height" -gt "$height0" ]
}
wait_for "the maximized window to grow beyond ${width0}x${height0}" grown

wmctrl -i -r "$window" -b remove,maximized_vert,maximized_horz
wait_for "restoring" is_not_maximized
settle
read -r _ _ width height < <(geometry)
same_size "$width" "$height" "$width0" "$height0" ||
  fail "restored from maximized as ${width}x${height} instead of ${width0}x${height0}"

xdotool windowminimize "$window"
wait_for "minimizing" is_iconic
wmctrl -i -a "$window"
wait_for "restoring from minimized" is_normal
settle
read -r _ _ width height < <(geometry)
same_size "$width" "$height" "$width0" "$height0" ||
  fail "restored from minimized as ${width}x${height} instead of ${width0}x${height0}"

finish
