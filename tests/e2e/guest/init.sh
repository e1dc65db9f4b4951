#!/bin/sh
# /init of the end-to-end test machine (busybox sh). Loads the HID stack,
# starts udevd, runs every program listed in /e2e/guests (one a line: "udevd"
# or "no-udevd", the program, its arguments) and powers off. The host reads the
# verdict from the serial console.
export PATH=/bin LD_LIBRARY_PATH=/usr/lib/x86_64-linux-gnu
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
# The kernel found no /dev/console in the image; now there is one.
exec </dev/console >/dev/console 2>&1
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
# Loopback only, for the broker that programs publish to.
ip link set lo up
say() { echo "[init $(cut -d' ' -f1 /proc/uptime)s] $*"; }
verdict() { echo "VOLMIRA-E2E-RESULT: $*"; sync; poweroff -f; }

# No modules.dep in the image: load in dependency order. Without hid-generic
# nothing binds the device and no hidraw node appears.
for module in hid hid-generic uhid; do
  insmod /modules/$module.ko || verdict "FAIL insmod $module"
done

# A libudev monitor on the "udev" source hears only what udevd forwards.
udevd_running=0
start_udevd() {
  [ $udevd_running = 1 ] && return
  /bin/systemd-udevd --daemon || verdict "FAIL systemd-udevd did not start"
  udevadm control --ping --timeout=60 >/dev/null || verdict "FAIL systemd-udevd does not answer"
  udevd_running=1
}
# Gone as from a container, but for its control socket, which udevd leaves
# behind: a program must not take the socket for a running udevd.
stop_udevd() {
  [ $udevd_running = 0 ] && return
  udevadm control --exit --timeout=60 || verdict "FAIL systemd-udevd did not stop"
  tries=0
  while udevd_alive; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || verdict "FAIL systemd-udevd is still running after --exit"
    sleep 0.1
  done
  udevd_running=0
  if [ -e /run/udev/control ]; then say "udevd stopped, its control socket left behind"; fi
}
# A daemon that exited but waits for process 1 to reap it counts as gone.
udevd_alive() {
  for pid in $(pidof systemd-udevd); do
    state=$(sed -n 's/^.*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null)
    [ -n "$state" ] && [ "$state" != Z ] && return 0
  done
  return 1
}
start_udevd
say "HID stack and udevd up"

mkdir -m 700 /tmp/xdg
export HOME=/tmp XDG_RUNTIME_DIR=/tmp/xdg VOLMIRA_BOARD_SIM=/bin/volmira-board-sim \
  QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH=/usr/lib/x86_64-linux-gnu/qt6/plugins \
  FONTCONFIG_PATH=/etc/fonts GTEST_COLOR=no
failed=""
while read -r udevd guest args; do
  [ -n "$guest" ] || continue
  run=$guest
  if [ "$udevd" = no-udevd ]; then
    stop_udevd
    run="$guest without udevd"
    export VOLMIRA_E2E_UDEVD=no
  else
    start_udevd
    export VOLMIRA_E2E_UDEVD=yes
  fi
  say "running $run $args"
  # shellcheck disable=SC2086 # the arguments are meant to split at blanks
  if /bin/$guest $args </dev/null; then
    echo "VOLMIRA-E2E-GUEST: $run PASS"
  else
    echo "VOLMIRA-E2E-GUEST: $run FAIL (exit $?)"
    failed="${failed:+$failed, }$run failed"
  fi
done </e2e/guests
[ -z "$failed" ] && verdict PASS
verdict "FAIL $failed"
