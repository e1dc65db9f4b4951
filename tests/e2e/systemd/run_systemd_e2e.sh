#!/usr/bin/env bash
# End-to-end test of the recording service: boots the test machine of
# run_e2e.sh (Debian's kernel, its HID stack, volmira-board-sim playing the
# board) with Debian's systemd as its first process and udevd as its unit, and
# runs checks.sh there as a unit (volmira-e2e.service), which tries
# volmira-record@any.service as packaged: the unit, its udev rule and its MQTT
# drop-in. The checks' verdict comes back over the serial console.
#
# Usage: run_systemd_e2e.sh --work DIR --sim PROGRAM --cli PROGRAM
#                           --reader PROGRAM [--timeout SECONDS] [--cache DIR]
#   --work     this build's folder: the console log and the kernel and image
#              of the last run
#   --cache    as run_e2e.sh's, shared with it: the packages (kernel, udev,
#              systemd, libsystemd-shared), unpacked, the images, and the
#              machine's TLS certificates
#   --sim      volmira-board-sim; --cli volmira-cli, which the service runs
#   --reader   volmira_e2e_read_recording, which tells the checks what a file holds
# Nothing is installed on the host but the packages of scripts/packages/e2e.txt;
# the machine's broker and subscriber are the host's, Debian's mosquitto and
# mosquitto-clients, with their libraries.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../../.." && pwd)
work="" cache="${XDG_CACHE_HOME:-$HOME/.cache}/volmira/e2e" sim="" cli="" reader="" qemu_timeout=300
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --cli) cli=$2; shift 2 ;;
    --reader) reader=$2; shift 2 ;;
    --timeout) qemu_timeout=$2; shift 2 ;;
    *) echo "run_systemd_e2e.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$work" ] || [ ! -x "$sim" ] || [ ! -x "$cli" ] || [ ! -x "$reader" ]; then
  echo "usage: run_systemd_e2e.sh --work DIR --sim PROGRAM --cli PROGRAM --reader PROGRAM" >&2
  exit 2
fi

# shellcheck source=../machine.sh
. "$here/../machine.sh"
machine_open_cache
packages=(systemd libsystemd-shared udev)
machine_offered "${packages[@]}"
machine_kernel

# ---- systemd and udevd: Debian's packages, unpacked, never installed --------
debs=()
for package in "${packages[@]}"; do debs+=("$(fetch_deb "$package" "$(offered_version "$package")")"); done
deb_names=$(printf '%s\n' "${debs[@]##*/}")
unpacked="$cache/systemd/$(sha256sum <<<"$deb_names" | cut -c1-16)"
if [ ! -d "$unpacked" ]; then
  step "unpacking ${packages[*]}"
  part=$(mktemp -d "$cache/systemd.XXXXXX.part")
  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$part"; done
  rm -rf "$cache/systemd" && mkdir -p "$cache/systemd"
  mv "$part" "$unpacked"
fi

# ---- the broker's certificates: a CA of the machine's own -------------------
# Made once and kept with the packages, so that the image stays the same from
# run to run; made again a month before they expire.
tls="$cache/tls"
if ! openssl x509 -checkend $((30 * 86400)) -noout -in "$tls/server.crt" >/dev/null 2>&1; then
  step "making the broker's certificates"
  part=$(mktemp -d "$cache/tls.XXXXXX.part")
  new_key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${new_key[@]}" -keyout "$part/ca.key" -out "$part/ca.crt" -days 3650 \
    -subj "/CN=Volmira e2e machine CA" 2>/dev/null
  openssl req "${new_key[@]}" -keyout "$part/server.key" -out "$part/server.csr" \
    -subj "/CN=localhost" 2>/dev/null
  openssl x509 -req -in "$part/server.csr" -CA "$part/ca.crt" -CAkey "$part/ca.key" \
    -CAcreateserial -out "$part/server.crt" -days 3650 \
    -extfile <(echo "subjectAltName=DNS:localhost,IP:127.0.0.1") 2>/dev/null
  rm -rf "$tls" && mv "$part" "$tls"
fi

# ---- image ------------------------------------------------------------------
# Libraries ldd finds in the unpacked packages (systemd's own) come with them.
unpacked_root=$unpacked
unpacked_library_path="$unpacked/usr/lib/x86_64-linux-gnu/systemd"
for program in lib/systemd/systemd lib/systemd/systemd-shutdown lib/systemd/systemd-journald \
  bin/systemctl bin/journalctl bin/udevadm; do
  add_program "$unpacked/$program" "/$program"
done
for library in "$unpacked"/usr/lib/x86_64-linux-gnu/systemd/*.so; do
  add_program "$library" "${library#"$unpacked"}"
done
add_program /bin/busybox /bin/busybox
for module in hid hid-generic uhid; do add "$kernel/$module.ko" "/modules/$module.ko"; done
add_program "$sim" /usr/bin/volmira-board-sim
add_program "$cli" /usr/bin/volmira-cli
add_program "$reader" /usr/bin/volmira_e2e_read_recording
add_program /usr/sbin/mosquitto /usr/sbin/mosquitto
add_program /usr/bin/mosquitto_sub /usr/bin/mosquitto_sub

# The service as packaged (packaging/CMakeLists.txt): the unit with the
# program's path in it, the udev rule, the MQTT drop-in among the documents.
unit_file="$work/volmira-record@.service"
sed 's|@VOLMIRA_CLI@|/usr/bin/volmira-cli|g' "$root/packaging/volmira-record@.service.in" >"$unit_file"
add "$unit_file" "/lib/systemd/system/volmira-record@.service"
add "$root/packaging/69-volmira.rules" /lib/udev/rules.d/69-volmira.rules
add "$root/packaging/volmira-record-mqtt.conf" /usr/share/doc/volmira-cli/volmira-record-mqtt.conf

for unit in volmira-e2e.target volmira-e2e.service volmira-e2e-broker.service; do
  add "$here/$unit" "/etc/systemd/system/$unit"
done
add "$here/checks.sh" /e2e/checks.sh
add "$here/mosquitto.conf" /etc/mosquitto/mosquitto.conf
for file in ca.crt server.crt server.key; do add "$tls/$file" "/etc/mosquitto/certs/$file"; done
add "$tls/ca.crt" /etc/ssl/certs/volmira-e2e-ca.pem
for file in passwd group os-release hosts; do add "$here/$file" "/etc/$file"; done

# What the image holds besides the manifest's files: the packages' units, of
# which only udevd's and journald's start by themselves (the others are not
# needed here and their programs are not in the image); the hashed CA store.
fill_image() {
  local tree=$1 unit
  (cd "$unpacked/lib/systemd/system" &&
    find . -mindepth 1 -maxdepth 1 ! -name '*.wants' -exec cp -a {} "$tree/lib/systemd/system/" \;)
  mkdir -p "$tree/lib/systemd/system/"{sysinit,sockets}.target.wants
  for unit in systemd-journald.service systemd-udevd.service; do
    ln -s "../$unit" "$tree/lib/systemd/system/sysinit.target.wants/$unit"
  done
  for unit in systemd-journald.socket systemd-journald-dev-log.socket \
    systemd-udevd-control.socket systemd-udevd-kernel.socket; do
    ln -s "../$unit" "$tree/lib/systemd/system/sockets.target.wants/$unit"
  done
  ln -s /bin/udevadm "$tree/lib/systemd/systemd-udevd"
  # Not a first boot, at which systemd would enable every unit the image holds
  # (no preset file says otherwise).
  echo 5f0c6a2e9d1b4c7f8a3e2d1c0b9a8f7e >"$tree/etc/machine-id"
  chmod 755 "$tree/e2e/checks.sh"
  chmod 600 "$tree/etc/mosquitto/certs/server.key"
  mkdir -p "$tree"/{root,var/lib,var/tmp,usr/lib/ssl} "$tree/etc/systemd/system"
  chmod 1777 "$tree/var/tmp" "$tree/tmp"
  openssl rehash "$tree/etc/ssl/certs"
  ln -s /etc/ssl/certs "$tree/usr/lib/ssl/certs"
}
machine_image systemd-initramfs "$deb_names" fill_image

machine_boot "$qemu_timeout" "rdinit=/lib/systemd/systemd systemd.unit=volmira-e2e.target"
