#!/usr/bin/env bash
# End-to-end test: boots Debian's own kernel under qemu with the kernel HID
# stack (hid, hid-generic, uhid) and udevd, runs the guest test programs
# against volmira-board-sim there, and reports their verdict.
#
# Usage: run_e2e.sh --work DIR --sim PROGRAM
#                   --guest PROGRAM [--guest-args "ARG..."] [--without-udevd]
#                   [--guest PROGRAM ...] [--timeout SECONDS] [--cache DIR]
#   --work     this build's folder: the console log and the kernel and image
#              of the last run
#   --cache    what later runs and other clones reuse: the kernel and udev
#              packages, the unpacked kernel, the images (default
#              ${XDG_CACHE_HOME:-~/.cache}/volmira/e2e). Runs at once take
#              turns preparing it; a file gets its name there only once whole,
#              and a package only once its checksum is apt's. Where it cannot
#              be written, the work folder holds it.
#   --guest    a program run inside the machine; it passes when it exits with
#              0. Programs run in the order given. Qt programs get the
#              offscreen platform plugin and one font.
#   --guest-args  arguments of the guest before it, split at blanks
#   --without-udevd  the guest before it runs with udevd stopped, as in a
#              container where nobody passes on the kernel's device events
#   --udev-rules FILE  a rules file udevd reads, from /etc/udev/rules.d
#   --program PROGRAM  another program the guests run, put in /bin
# Nothing is installed on the host but the packages of scripts/packages/e2e.txt.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
work="" cache="${XDG_CACHE_HOME:-$HOME/.cache}/volmira/e2e" sim="" guests=() guest_args=() guest_udevd=() udev_rules=() programs=() qemu_timeout=240
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --guest) guests+=("$2"); guest_args+=(""); guest_udevd+=(udevd); shift 2 ;;
    --guest-args)
      [ ${#guests[@]} -gt 0 ] || { echo "run_e2e.sh: --guest-args before any --guest" >&2; exit 2; }
      guest_args[-1]=$2; shift 2 ;;
    --without-udevd)
      [ ${#guests[@]} -gt 0 ] || { echo "run_e2e.sh: --without-udevd before any --guest" >&2; exit 2; }
      guest_udevd[-1]=no-udevd; shift ;;
    --udev-rules) udev_rules+=("$2"); shift 2 ;;
    --program) programs+=("$2"); shift 2 ;;
    --timeout) qemu_timeout=$2; shift 2 ;;
    *) echo "run_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$work" ] || [ ! -x "$sim" ] || [ ${#guests[@]} -eq 0 ]; then
  echo "usage: run_e2e.sh --work DIR --sim PROGRAM --guest PROGRAM..." >&2
  exit 2
fi

# shellcheck source=machine.sh
. "$here/machine.sh"
machine_open_cache
machine_offered udev
machine_kernel

# ---- udevd: from Debian's udev package, unpacked, never installed -----------
udev_deb=$(fetch_deb udev "$(offered_version udev)")
udevadm="$cache/udev/$(basename "$udev_deb" .deb)/udevadm"
if [ ! -f "$udevadm" ]; then
  step "unpacking $(basename "$udev_deb")"
  rm -rf "$cache/udev" && mkdir -p "$cache/udev/unpacked"
  dpkg-deb -x "$udev_deb" "$cache/udev/unpacked"
  cp "$cache/udev/unpacked/bin/udevadm" "$cache/udev/"
  mkdir -p "$(dirname "$udevadm")" && mv "$cache/udev/udevadm" "$udevadm"
  rm -rf "$cache/udev/unpacked"
fi

# ---- image ------------------------------------------------------------------
add "$here/guest/init.sh" /init
add_program /bin/busybox /bin/busybox
add_program "$udevadm" /bin/udevadm
for module in hid hid-generic uhid; do add "$kernel/$module.ko" "/modules/$module.ko"; done
add_program "$sim" /bin/volmira-board-sim
for program in "${programs[@]}"; do
  [ -x "$program" ] || die "no program $program"
  add_program "$program" "/bin/$(basename "$program")"
done
for rules in "${udev_rules[@]}"; do
  [ -f "$rules" ] || die "no udev rules file $rules"
  add "$rules" "/etc/udev/rules.d/$(basename "$rules")"
done
# Debian's plugdev, at the gid Debian gives it, for the rules that name it:
# udevd drops a GROUP it cannot find in /etc/group.
add "$here/guest/group" /etc/group
for guest in "${guests[@]}"; do
  [ -x "$guest" ] || die "no guest program $guest"
  add_program "$guest" "/bin/$(basename "$guest")"
done
if grep -q '/libQt6Gui\.so' "$manifest"; then
  qt_lib=$(grep -m1 '/libQt6Gui\.so' "$manifest" | cut -f1)
  offscreen="$(dirname "$qt_lib")/qt6/plugins/platforms/libqoffscreen.so"
  [ -f "$offscreen" ] || die "no Qt offscreen platform plugin at $offscreen"
  add_program "$offscreen" "/usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so"
  font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  [ -f "$font" ] || die "no $font (package fonts-dejavu-core)"
  add "$font" "$font"
  add "$here/guest/fonts.conf" /etc/fonts/fonts.conf
fi
# One line a run: whether udevd runs, the program, its arguments.
guest_list=$(for i in "${!guests[@]}"; do
  echo "${guest_udevd[i]} $(basename "${guests[i]}") ${guest_args[i]}"
done)

# What the image holds besides the manifest's files.
fill_image() {
  ln -sf udevadm "$1/bin/systemd-udevd"
  chmod 755 "$1/init"
  echo "$guest_list" >"$1/e2e/guests"
}
machine_image initramfs "$guest_list" fill_image

machine_boot "$qemu_timeout" ""
